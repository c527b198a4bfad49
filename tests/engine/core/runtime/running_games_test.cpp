#include "engine/core/runtime/running_games.hpp"

#include <gtest/gtest.h>

#include <span>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/child_process.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/game_stand_ins.hpp"
#include "support/game/sleeping_program.hpp"
#include "support/process/spawned_process.hpp"
#include "support/process/started_child.hpp"

namespace zelvik {
namespace {

using platform::ProcessGroupLeader;
using test::ProcessWatch;
using test::SpawnedProcess;
using Ids = std::vector<std::string>;

// A game started as the launch starts one: leading a group of its own (on
// Windows a job object, which holds whatever it starts), its output on a pipe.
struct GroupGame {
  platform::ChildProcess child;
  platform::FileHandle out;

  explicit GroupGame(const std::vector<std::string>& argv)
      : child(test::started_child({.program = utf8_path(argv.at(0)),
                                   .arguments = {argv.begin() + 1, argv.end()},
                                   .out = platform::ChildOutput::pipe,
                                   .own_process_group = true})),
        out(child.take_output(platform::ChildStream::out)) {}

  // One line of its output without the line break; empty at its end.
  std::string read_line() {
    std::string line;
    char c = 0;
    while (true) {
      const auto got = out.read(std::span<char>(&c, 1));
      if (!got || *got == 0 || c == '\n') break;
      line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
};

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
  std::shared_ptr<ProcessGroupLeader> start(GroupGame& game, const std::string& profile) {
    register_running_game(profile, game.child.group());
    started_.push_back(game.child.id());
    return game.child.group();
  }

  // A sleeping game stand-in, once it runs.
  SpawnedProcess& sleeper() {
    auto& process =
        *sleepers_.emplace_back(std::make_unique<SpawnedProcess>(test::started_sleeping_program()));
    EXPECT_EQ(process.read_line(), "started");
    return process;
  }

  std::vector<uint32_t> started_;
  std::vector<std::unique_ptr<SpawnedProcess>> sleepers_;
};

TEST_F(RunningGames, ListKeepsStartOrderAndDuplicatesAndUnregistersById) {
  SpawnedProcess& first = sleeper();
  SpawnedProcess& second = sleeper();
  SpawnedProcess& third = sleeper();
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
  EXPECT_EQ(register_running_game("nothing to stop", nullptr), 0u);
  EXPECT_EQ(list_running_games(), (Ids{"zelvik-rp"}));
}

// Every game registered gets a number of its own, one more than the last,
// also when the same process is registered again.
TEST_F(RunningGames, EachRegisteredGameHasTheNextNumber) {
  SpawnedProcess& first = sleeper();
  const auto leader = start(first, "zelvik-rp");
  const uint64_t again = register_running_game("zelvik-rp", leader);
  SpawnedProcess& second = sleeper();
  auto other = ProcessGroupLeader::adopt(second.pid());
  ASSERT_TRUE(other.has_value());
  const uint64_t next = register_running_game("zelvik-rp", *other);
  started_.push_back(static_cast<uint32_t>(second.pid()));
  EXPECT_GT(again, 0u);
  EXPECT_EQ(next, again + 1);
}

TEST_F(RunningGames, StoppingWithNothingRunningFailsAndSignalsNothing) {
  EXPECT_EQ(stop_game(), fail("Запущенной игры нет"));
  SpawnedProcess& game = sleeper();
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
  GroupGame game(test::program_with_sleeping_children(2));
  const ProcessWatch first_child(std::stoi(game.read_line()));
  const ProcessWatch second_child(std::stoi(game.read_line()));
  const auto process = start(game, "zelvik-rp");
  const auto pid = game.child.id();

  ASSERT_EQ(stop_game(), Status{});
  EXPECT_TRUE(first_child.wait_ended());
  EXPECT_TRUE(second_child.wait_ended());
  EXPECT_EQ(list_running_games(), Ids{"zelvik-rp"}) << "only the watcher removes the entry";

  // What the game's watcher does once the process has ended.
  EXPECT_EQ(process->wait(), test::kKilledExitCode);
  unregister_running_game(pid);
  EXPECT_EQ(list_running_games(), Ids{});
  EXPECT_TRUE(take_stop_mark(pid));
  EXPECT_FALSE(take_stop_mark(pid)) << "a mark is taken once";
}

// Two stop requests before the watcher saw the end: the watcher's look takes
// both marks, so none is left for a later game with the same process id.
TEST_F(RunningGames, AGameStoppedTwiceLeavesNoMarkOnceItsEndIsSeen) {
  SpawnedProcess& game = sleeper();
  const auto process = start(game, "zelvik-rp");
  const auto pid = static_cast<uint32_t>(game.pid());
  ASSERT_EQ(stop_game(), Status{});
  ASSERT_EQ(stop_game(), Status{});
  EXPECT_EQ(process->wait(), test::kKilledExitCode);
  game.reaped();
  unregister_running_game(pid);
  EXPECT_TRUE(take_stop_mark(pid));
  EXPECT_FALSE(take_stop_mark(pid));
}

TEST_F(RunningGames, StopsTheChosenProfilesGamesInStartOrder) {
  SpawnedProcess& first = sleeper();
  SpawnedProcess& other = sleeper();
  SpawnedProcess& second = sleeper();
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
  EXPECT_EQ(order, (std::vector<int>{static_cast<int>(first.pid()), static_cast<int>(second.pid())}));
  EXPECT_TRUE(ProcessWatch(first.pid()).wait_ended());
  EXPECT_TRUE(ProcessWatch(second.pid()).wait_ended());
  EXPECT_FALSE(other_watch.ended());
  EXPECT_TRUE(take_stop_mark(static_cast<uint32_t>(first.pid())));
  EXPECT_TRUE(take_stop_mark(static_cast<uint32_t>(second.pid())));
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(other.pid())));
}

TEST_F(RunningGames, AFailureToSignalStopsAtOnceAndLeavesNoMark) {
  SpawnedProcess& first = sleeper();
  SpawnedProcess& second = sleeper();
  start(first, "zelvik-rp");
  start(second, "zelvik-rp");
  const std::error_code refusal(1, std::system_category());
  const StopGameSeams refused{
      [&](ProcessGroupLeader&) -> std::expected<bool, std::error_code> { return std::unexpected(refusal); }};
  EXPECT_EQ(stop_game(std::nullopt, refused), fail(system_error_text(refusal)));
  // The game still runs: its later crash must not read as the launcher's stop.
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(first.pid())));
  EXPECT_FALSE(take_stop_mark(static_cast<uint32_t>(second.pid())));
  EXPECT_FALSE(ProcessWatch(first.pid()).ended());
  EXPECT_FALSE(ProcessWatch(second.pid()).ended());
}

TEST_F(RunningGames, StoppingAGameThatHasAlreadyEndedSignalsNothing) {
  // The game has ended and been reaped, but its entry is still listed (the
  // watcher has not removed it yet). A child it left in its group answers
  // once let go, which a killed one never would.
  test::TempDir dir;
  const test::Gate gate(dir / "gate");
  GroupGame game(test::program_leaving_a_child(gate));
  const ProcessWatch left_behind(std::stoi(game.read_line()));
  const auto process = start(game, "zelvik-rp");
  EXPECT_EQ(process->wait(), 0);

  EXPECT_EQ(stop_game(), Status{}) << "an ended game counts as stopped";
  unregister_running_game(game.child.id());
  EXPECT_FALSE(take_stop_mark(game.child.id()))
      << "no mark waits for a later game that gets the same process id";
  gate.open();
  EXPECT_EQ(game.read_line(), "alive");
  EXPECT_TRUE(left_behind.wait_ended());
}

}  // namespace
}  // namespace zelvik
