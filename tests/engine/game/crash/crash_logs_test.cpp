#include "engine/game/crash/crash_logs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/game/crash/crash_classify.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/write_time.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::write_file;

void set_age(const fs::path& path, std::chrono::system_clock::time_point when) {
  test::set_write_time(path, std::chrono::file_clock::from_sys(when));
}

// The game's start as the launch takes it: the stamp of its launch log,
// written anew as the game starts.
std::chrono::system_clock::time_point start_game(const fs::path& profile, std::string_view launch_log) {
  write_file(profile / "logs/launcher-latest.log", std::string(launch_log));
  return launch_start_time(profile / "logs/launcher-latest.log");
}

// A game that could not even start is explained by its own launch log, never
// by what an earlier game left: its latest.log of a few seconds before, or a
// crash report written a second before this start. The same files written
// since the start do explain it.
TEST(CollectCrashLogs, ExplainsAGameOnlyByTheFilesWrittenSinceItsStart) {
  struct Case {
    const char* name;
    const char* file;
    const char* content;
    std::chrono::seconds age;  // before the start; negative: after it
    std::string_view kind;
  };
  const std::string_view own_kind = crash_kind::kUnknown;
  const Case cases[] = {
      {"an earlier game's out-of-memory", "logs/latest.log", "java.lang.OutOfMemoryError: Java heap space",
       seconds(10), own_kind},
      {"an earlier game's window failure", "logs/latest.log",
       "GLFW error 65542: WGL: The driver does not appear", seconds(20), own_kind},
      {"an earlier game's mixin report", "crash-reports/crash-2026.txt",
       "org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError", seconds(1), own_kind},
      {"this game's out-of-memory", "logs/latest.log", "java.lang.OutOfMemoryError: Java heap space",
       seconds(-1), crash_kind::kOom},
      {"this game's window failure", "logs/latest.log", "GLFW error 65542: WGL: The driver does not appear",
       seconds(-1), crash_kind::kGpu},
      {"this game's mixin report", "crash-reports/crash-2026.txt",
       "org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError", seconds(-1),
       crash_kind::kMixin},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    const auto p = dir.path();
    const auto start =
        start_game(p, "Error: Could not find or load main class net.minecraft.client.main.Main");
    write_file(p / utf8_path(c.file), c.content);
    set_age(p / utf8_path(c.file), start - c.age);
    EXPECT_EQ(classify_crash(collect_crash_logs(p, start, 42)).kind, c.kind) << c.name;
  }
}

TEST(CollectCrashLogs, JoinsThisLaunchsLogsInOrder) {
  test::TempDir dir;
  const auto p = dir.path();
  const auto start = start_game(p, "launcher");
  write_file(p / "logs/latest.log", "game");
  write_file(p / "crash-reports/crash-1.txt", "old report");
  write_file(p / "crash-reports/crash-2.txt", "new report");
  fs::create_directories(p / "crash-reports/crash-3-folder");
  write_file(p / "hs_err_pid42.log", "# header\n---------------  P R O C E S S  ---------------\nsecret env");
  set_age(p / "crash-reports/crash-1.txt", start - seconds(10));
  set_age(p / "crash-reports/crash-2.txt", start + seconds(1));
  // A folder newer than every report is not a report.
  set_age(p / "crash-reports/crash-3-folder", start + seconds(5));

  EXPECT_EQ(collect_crash_logs(p, start, 42), "launcher\ngame\nnew report\n# header\n");
}

// An earlier game's reports explain nothing of this one's end, however recent
// (the watcher's own rewrite of a JVM report renews its time): only the JVM
// report of the process that ended and a crash report written since its start.
TEST(CollectCrashLogs, TakesOnlyTheReportsOfTheGameThatEnded) {
  test::TempDir dir;
  const auto p = dir.path();
  const auto start = start_game(p, "launcher");
  write_file(p / "hs_err_pid41.log", "# SIGSEGV of the earlier game");
  write_file(p / "crash-reports/crash-earlier.txt", "the earlier game's report");
  set_age(p / "crash-reports/crash-earlier.txt", start - seconds(10));
  EXPECT_EQ(collect_crash_logs(p, start, 42), "launcher");

  write_file(p / "hs_err_pid42.log", "# this game's report");
  write_file(p / "crash-reports/crash-this.txt", "this game's report");
  set_age(p / "hs_err_pid41.log", start + seconds(3));
  EXPECT_EQ(collect_crash_logs(p, start, 42), "launcher\nthis game's report\n# this game's report");
}

TEST(CollectCrashLogs, LeavesOutOldAndMissingFiles) {
  test::TempDir dir;
  const auto start = start_game(dir.path(), "earlier launch");
  set_age(dir / "logs/launcher-latest.log", start - seconds(1));
  write_file(dir / "logs/latest.log", "game");
  EXPECT_EQ(collect_crash_logs(dir.path(), start, 42), "\ngame");
  EXPECT_EQ(collect_crash_logs(dir / "missing", start, 42), "");
}

TEST(ReadLogText, ReadsOnlyTheEndOfALargeLog) {
  test::TempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += "строка " + std::to_string(i) + "\n";
  write_file(dir / "big.log", bytes);
  const auto text = read_log_text(dir / "big.log", 100);
  ASSERT_TRUE(text);
  // Starts on a whole line, within the last 100 bytes, and decodes as UTF-8.
  EXPECT_LE(text->size(), 100u);
  EXPECT_TRUE(text->starts_with("строка 9")) << *text;
  EXPECT_TRUE(text->ends_with("строка 999\n"));
  EXPECT_EQ(read_log_text(dir / "none.log"), std::nullopt);
}

}  // namespace
}  // namespace zelvik
