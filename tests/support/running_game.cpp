/*
 * Poses as a running game: a sleeping child is adopted as a process group leader and registered
 * under a profile id. Destruction first undoes the registration, then kills the group and waits
 * for it.
 */
#include "support/running_game.hpp"

#include <gtest/gtest.h>

namespace zelvik::test {

namespace {

// A program that sleeps until it is ended.
std::vector<std::string> sleeper() {
#ifdef _WIN32
  return {ZELVIK_TEST_CHILD, "sleep"};
#else
  return {"/bin/sleep", "300"};
#endif
}

}  // namespace

RunningGame::RunningGame(const std::string& profile_id, std::filesystem::path java) : child_(sleeper()) {
  auto leader = platform::ProcessGroupLeader::adopt(child_.pid());
  EXPECT_TRUE(leader.has_value());
  if (leader) {
    leader_ = *leader;
    register_running_game(profile_id, leader_, std::move(java));
  }
}

RunningGame::~RunningGame() {
  unregister_running_game(pid());
  while (take_stop_mark(pid())) {
  }
  if (leader_) {
    (void)leader_->kill_group();
    (void)leader_->wait();
    // The leader's wait has collected the child, so its destructor must not signal that pid again.
    // Without a leader, that destructor does the killing.
    child_.reaped();
  }
}

int RunningGame::wait() {
  if (!leader_) return -1;
  auto code = leader_->wait();
  return code ? *code : -1;
}

}  // namespace zelvik::test
