/*
 * Puts a sleeping process on the running-game list and takes it off again at the end. Registration
 * depends on adopting the process as a group leader; if that fails, the test records it, nothing
 * is registered and wait() gives -1.
 */
#include "support/game/running_game.hpp"

#include <gtest/gtest.h>

#include "support/game/sleeping_program.hpp"

namespace zelvik::test {

RunningGame::RunningGame(const std::string& profile_id, std::filesystem::path java)
    : child_(sleeping_program()) {
  auto leader = platform::ProcessGroupLeader::adopt(child_.pid());
  EXPECT_TRUE(leader.has_value());
  if (leader) {
    leader_ = *leader;
    register_running_game(profile_id, leader_, std::move(java));
  }
}

RunningGame::~RunningGame() {
  unregister_running_game(pid());
  // Takes marks until none is left for this process id, so a later game given the same id does not
  // find an old one.
  while (take_stop_mark(pid())) {
  }
  if (leader_) {
    (void)leader_->kill_group();
    (void)leader_->wait();
    // The process was waited for through leader_, so child_ is told that it is already reaped.
    child_.reaped();
  }
}

int RunningGame::wait() {
  if (!leader_) return -1;
  auto code = leader_->wait();
  return code ? *code : -1;
}

}  // namespace zelvik::test
