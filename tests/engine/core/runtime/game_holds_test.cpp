#include "engine/core/runtime/game_holds.hpp"

#include <gtest/gtest.h>

#include "base/utf8_path.hpp"
#include "support/other_launchers_game.hpp"
#include "support/recording_event_sink.hpp"
#include "support/temp_dir.hpp"

namespace zelvik {
namespace {

using Ids = std::vector<std::string>;

// Games an earlier launcher started are seen from their holds for as long as
// they run, and no longer; this launcher's own holds are not counted as
// another's, and a hold nobody keeps any more goes with the next one taken.
TEST(GameHolds, TheGamesOfAnEarlierLauncherAreSeenWhileTheyRun) {
  test::TempDir folder;
  EXPECT_FALSE(game_runs_in(folder.path()));
  EXPECT_EQ(games_of_other_launchers(folder.path()), Ids{});

  test::OtherLaunchersGame first(folder.path(), "zelvik-rp");
  test::OtherLaunchersGame second(folder.path(), "creative");
  EXPECT_TRUE(game_runs_in(folder.path()));
  auto others = games_of_other_launchers(folder.path());
  std::ranges::sort(others);
  EXPECT_EQ(others, (Ids{"creative", "zelvik-rp"}));

  first.kill();
  EXPECT_EQ(games_of_other_launchers(folder.path()), Ids{"creative"});
  second.kill();
  EXPECT_FALSE(game_runs_in(folder.path())) << "ended games hold nothing";

  {
    auto own = hold_game_folder(folder.path(), "zelvik-rp");
    ASSERT_TRUE(own.has_value()) << own.error();
    EXPECT_TRUE(game_runs_in(folder.path()));
    EXPECT_EQ(games_of_other_launchers(folder.path()), Ids{}) << "this launcher's own hold";
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder / utf8_path(kGameHoldsFolder))) ++files;
    EXPECT_EQ(files, 1u) << "the ended games' holds went";
  }
  EXPECT_FALSE(game_runs_in(folder.path()));
}

// The next launcher's page hears of the end of a game an earlier launcher
// started, when the game ends and not before.
TEST(GameHolds, TheEndOfAnEarlierLaunchersGameIsTold) {
  test::TempDir folder;
  test::RecordingEventSink page;
  test::OtherLaunchersGame game(folder.path(), "zelvik-rp");
  OtherLaunchersGamesWatch watch(folder.path(), page);
  EXPECT_EQ(watch.watched(), 1u);
  EXPECT_TRUE(page.events().empty());
  game.kill();
  ASSERT_TRUE(page.wait_for_count(1));
  EXPECT_EQ(page.events().at(0).first, "game-exit");
  EXPECT_EQ(page.events().at(0).second, R"({"game":0,"profile":"zelvik-rp"})");
}

}  // namespace
}  // namespace zelvik
