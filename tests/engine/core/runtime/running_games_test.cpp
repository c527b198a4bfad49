#include "engine/core/runtime/running_games.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/spawned_process.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

using platform::ProcessGroupLeader;
using test::ProcessWatch;
using test::SpawnedProcess;
using Ids = std::vector<std::string>;

// Each test leaves the process-wide lists as it found them: empty.
class RunningGames : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const auto& game : started_) {
      unregister_running_game(game);
      while (take_stop_mark(game)) {
      }
    }
    EXPECT_EQ(list_running_games(), Ids{});
  }

  // A real game stand-in: a process in its own group, registered for `profile`.
  std::shared_ptr<ProcessGroupLeader> start(SpawnedProcess& child, const std::string& profile) {
    auto leader = ProcessGroupLeader::adopt(child.pid());
    EXPECT_TRUE(leader.has_value());
    register_running_game(profile, *leader);
    started_.push_back(static_cast<uint32_t>(child.pid()));
    return *leader;
  }

  std::vector<uint32_t> started_;
};

TEST_F(RunningGames, ListKeepsStartOrderAndDuplicatesAndUnregistersById) {
  SpawnedProcess first({"/bin/sleep", "300"});
  SpawnedProcess second({"/bin/sleep", "300"});
  SpawnedProcess third({"/bin/sleep", "300"});
  const auto pid = [](const SpawnedProcess& p) { return static_cast<uint32_t>(p.pid()); };
  start(first, "zelvik-rp");
  start(second, "zelvik-rp");
  register_running_game("creative", start(third, "creative"));  // listed twice
  EXPECT_EQ(list_running_games(), (Ids{"zelvik-rp", "zelvik-rp", "creative", "creative"}));

  unregister_running_game(0);
  EXPECT_EQ(list_running_games(), (Ids{"zelvik-rp", "zelvik-rp", "creative", "creative"}));
  unregister_running_game(pid(third));
  EXPECT_EQ(list_running_games(), (Ids{"zelvik-rp", "zelvik-rp"}));
  unregister_running_game(pid(first));
  EXPECT_EQ(list_running_games(), (Ids{"zelvik-rp"}));
  EXPECT_FALSE(take_stop_mark(pid(second))) << "nothing marked it";
  register_running_game("nothing to stop", nullptr);
  EXPECT_EQ(list_running_games(), (Ids{"zelvik-rp"}));
}

TEST_F(RunningGames, StoppingWithNothingRunningFailsAndSignalsNothing) {
  EXPECT_EQ(stop_game(), fail("Запущенной игры нет"));
  SpawnedProcess game({"/bin/sleep", "300"});
  start(game, "creative");
  bool signalled = false;
  const StopGameSeams seams{[&](ProcessGroupLeader&) -> std::expected<bool, std::error_code> {
    signalled = true;
    return true;
  }};
  EXPECT_EQ(stop_game("zelvik-rp", seams), fail("Запущенной игры нет"));
  EXPECT_EQ(stop_game("Creative", seams), fail("Запущенной игры нет")) << "ids compare exactly";
  EXPECT_FALSE(signalled);
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(game.pid())));
}

TEST_F(RunningGames, StopEndsTheWholeProcessGroupAndLeavesOneMark) {
  // The game stand-in starts children of its own, as a game's JVM may.
  SpawnedProcess game({"/bin/sh", "-c", "sleep 300 & echo $!; sleep 300 & echo $!; wait"});
  const ProcessWatch first_child(std::stoi(game.read_line()));
  const ProcessWatch second_child(std::stoi(game.read_line()));
  const auto process = start(game, "zelvik-rp");
  const auto pid = static_cast<uint32_t>(game.pid());

  ASSERT_EQ(stop_game(), Status{});
  EXPECT_TRUE(first_child.wait_ended());
  EXPECT_TRUE(second_child.wait_ended());
  EXPECT_EQ(list_running_games(), Ids{"zelvik-rp"}) << "only the watcher removes the entry";

  // What the game's watcher does once the process has ended.
  EXPECT_EQ(process->wait(), 128 + 9);
  game.reaped();
  unregister_running_game(pid);
  EXPECT_EQ(list_running_games(), Ids{});
  EXPECT_TRUE(take_stop_mark(pid));
  EXPECT_FALSE(take_stop_mark(pid)) << "a mark is taken once";
}

// Two stop requests before the watcher saw the end: the watcher's look takes
// both marks, so none is left for a later game with the same process id.
TEST_F(RunningGames, AGameStoppedTwiceLeavesNoMarkOnceItsEndIsSeen) {
  SpawnedProcess game({"/bin/sleep", "300"});
  const auto process = start(game, "zelvik-rp");
  const auto pid = static_cast<uint32_t>(game.pid());
  ASSERT_EQ(stop_game(), Status{});
  ASSERT_EQ(stop_game(), Status{});
  EXPECT_EQ(process->wait(), 128 + 9);
  game.reaped();
  unregister_running_game(pid);
  EXPECT_TRUE(take_stop_mark(pid));
  EXPECT_FALSE(take_stop_mark(pid));
}

TEST_F(RunningGames, StopsTheChosenProfilesGamesInStartOrder) {
  SpawnedProcess first({"/bin/sleep", "300"});
  SpawnedProcess other({"/bin/sleep", "300"});
  SpawnedProcess second({"/bin/sleep", "300"});
  start(first, "zelvik-rp");
  start(other, "creative");
  start(second, "zelvik-rp");
  const ProcessWatch other_watch(other.pid());

  std::vector<int> order;
  const StopGameSeams recording{[&](ProcessGroupLeader& process) {
    order.push_back(process.pid());
    return process.kill_group();
  }};
  ASSERT_EQ(stop_game("zelvik-rp", recording), Status{});
  EXPECT_EQ(order, (std::vector<int>{first.pid(), second.pid()}));
  EXPECT_TRUE(ProcessWatch(first.pid()).wait_ended());
  EXPECT_TRUE(ProcessWatch(second.pid()).wait_ended());
  EXPECT_FALSE(other_watch.ended());
  EXPECT_TRUE(take_stop_mark(static_cast<uint32_t>(first.pid())));
  EXPECT_TRUE(take_stop_mark(static_cast<uint32_t>(second.pid())));
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(other.pid())));
}

TEST_F(RunningGames, AFailureToSignalStopsAtOnceAndKeepsThatMark) {
  SpawnedProcess first({"/bin/sleep", "300"});
  SpawnedProcess second({"/bin/sleep", "300"});
  start(first, "zelvik-rp");
  start(second, "zelvik-rp");
  const StopGameSeams refused{[](ProcessGroupLeader&) -> std::expected<bool, std::error_code> {
    return std::unexpected(std::error_code(EPERM, std::system_category()));
  }};
  EXPECT_EQ(stop_game(std::nullopt, refused), fail("Operation not permitted (os error 1)"));
  EXPECT_TRUE(take_stop_mark(static_cast<uint32_t>(first.pid())));
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(second.pid())));
  EXPECT_FALSE(ProcessWatch(second.pid()).ended());
}

TEST_F(RunningGames, StoppingAGameThatHasAlreadyEndedSignalsNothing) {
  // The game has ended and been reaped, but its entry is still listed (the
  // watcher has not removed it yet). A child it left in its group answers
  // once let go, which a killed one never would.
  test::TempDir dir;
  const auto gate = dir / "gate";
  ASSERT_EQ(::mkfifo(gate.c_str(), 0600), 0);
  SpawnedProcess game({"/bin/sh", "-c", "(read x < \"$0\"; echo alive) & echo $!", gate.string()});
  const ProcessWatch left_behind(std::stoi(game.read_line()));
  const auto process = start(game, "zelvik-rp");
  EXPECT_EQ(process->wait(), 0);
  game.reaped();

  EXPECT_EQ(stop_game(), Status{}) << "an ended game counts as stopped";
  unregister_running_game(static_cast<uint32_t>(game.pid()));
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(game.pid())))
      << "no mark waits for a later game that gets the same process id";
  test::write_file(gate, "go\n");
  EXPECT_EQ(game.read_line(), "alive");
  EXPECT_TRUE(left_behind.wait_ended());
}

}  // namespace
}  // namespace zelvik
