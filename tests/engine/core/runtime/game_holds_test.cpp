#include "engine/core/runtime/game_holds.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>
#include <optional>

#include "base/utf8_path.hpp"
#include "platform/process_info.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/other_launchers_game.hpp"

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
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(folder / utf8_path(kGameHoldsFolder)))
      ++files;
    EXPECT_EQ(files, 1u) << "the ended games' holds went";
  }
  EXPECT_FALSE(game_runs_in(folder.path()));
}

// Two games of this launcher on one folder (two profiles sharing it): each
// keeps a hold of its own naming its profile, the second taken beside the
// first and never in its place, so the folder stays held while either runs.
TEST(GameHolds, TwoGamesOnOneFolderEachKeepTheirOwnHold) {
  test::TempDir folder;
  auto first = hold_game_folder(folder.path(), "zelvik-rp");
  ASSERT_TRUE(first.has_value()) << first.error();
  std::optional<platform::SharedHold> second;
  {
    auto taken = hold_game_folder(folder.path(), "creative");
    ASSERT_TRUE(taken.has_value()) << taken.error();
    second = std::move(*taken);
  }
  Ids held;
  for (const auto& entry : std::filesystem::directory_iterator(folder / utf8_path(kGameHoldsFolder))) {
    auto profile = platform::held_shared_content(entry.path());
    ASSERT_TRUE(profile.has_value()) << entry.path();
    held.push_back(profile->value_or("(nobody holds it)"));
  }
  std::ranges::sort(held);
  EXPECT_EQ(held, (Ids{"creative", "zelvik-rp"})) << "each game's hold, each naming its profile";

  second.reset();
  EXPECT_TRUE(game_runs_in(folder.path())) << "the first game still runs";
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

// What no launcher makes at a hold's name cannot be asked: it is reported
// and counts as no game, so that the file check, the removal and the update
// are not refused for ever with no game to close, and nothing waits on it.
TEST(GameHolds, AnEntryThatCannotBeAskedIsStale) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const fs::path& entry, const fs::path& beside)> make;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& entry, const fs::path&) { fs::create_directory(entry); }},
#ifndef _WIN32
      {"a dangling link",
       [](const fs::path& entry, const fs::path& beside) { fs::create_symlink(beside / "gone", entry); }},
      {"a link to a file",
       [](const fs::path& entry, const fs::path& beside) {
         test::write_file(beside / "target", "not a game");
         fs::create_symlink(beside / "target", entry);
       }},
      {"a pipe", [](const fs::path& entry, const fs::path&) { ASSERT_EQ(::mkfifo(entry.c_str(), 0600), 0); }},
#endif
  };
  for (const auto& c : cases) {
    test::TempDir folder;
    const auto entry = folder / utf8_path(kGameHoldsFolder) / "0-0.hold";
    fs::create_directories(entry.parent_path());
    c.make(entry, folder.path());
    test::RecordingEventSink page;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(game_runs_in(folder.path())) << c.what;
    EXPECT_EQ(games_of_other_launchers(folder.path()), Ids{}) << c.what;
    EXPECT_EQ(OtherLaunchersGamesWatch(folder.path(), page).watched(), 0u) << c.what;
    const auto report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("0-0.hold"), std::string::npos) << c.what << ": " << report;
    EXPECT_TRUE(hold_game_folder(folder.path(), "zelvik-rp").has_value()) << c.what;
    EXPECT_FALSE(game_runs_in(folder.path())) << c.what << ": the hold taken is gone with its object";
    std::error_code error;
    EXPECT_TRUE(fs::exists(fs::symlink_status(entry, error))) << c.what << ": left where it is";
  }
}

// A process id comes again after a restart and in another pid namespace: a
// game whose hold begins with this launcher's id is still another
// launcher's, in the names earlier launchers gave and in today's.
TEST(GameHolds, AnotherLaunchersGameUnderThisLaunchersProcessIdIsAnothers) {
  const auto pid = platform::current_process_id();
  for (const auto& name : {fmt::format("{}-0.hold", pid), fmt::format("{}-0123456789abcdef-0.hold", pid)}) {
    test::TempDir folder;
    test::RecordingEventSink page;
    test::OtherLaunchersGame game(folder.path(), "creative", std::nullopt, name);
    EXPECT_EQ(games_of_other_launchers(folder.path()), Ids{"creative"}) << name;
    OtherLaunchersGamesWatch watch(folder.path(), page);
    EXPECT_EQ(watch.watched(), 1u) << name;
    game.kill();
    EXPECT_TRUE(page.wait_for_count(1)) << name << ": the end of its game";
  }
}

// A hold's content is another program's bytes: what is not UTF-8 in it
// reaches the page replaced, and its game's end is told.
TEST(GameHolds, AHoldsContentIsReadAsBytes) {
  test::TempDir folder;
  test::RecordingEventSink page;
  test::OtherLaunchersGame game(folder.path(), std::string("\x01\x61\xfe\xfe", 4));
  const std::string shown =
      "\x01"
      "a\xef\xbf\xbd\xef\xbf\xbd";
  EXPECT_EQ(games_of_other_launchers(folder.path()), Ids{shown});
  OtherLaunchersGamesWatch watch(folder.path(), page);
  game.kill();
  ASSERT_TRUE(page.wait_for_count(1)) << "the end of the game";
  EXPECT_EQ(page.events().at(0).second, R"({"game":0,"profile":"\u0001a)"
                                        "\xef\xbf\xbd\xef\xbf\xbd"
                                        R"("})");
}

}  // namespace
}  // namespace zelvik
