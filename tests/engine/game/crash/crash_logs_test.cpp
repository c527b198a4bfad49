#include "engine/game/crash/crash_logs.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.hpp"
#include "support/write_time.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using test::write_file;

void set_age(const fs::path& path, std::chrono::system_clock::time_point when) {
  test::set_write_time(path, std::chrono::file_clock::from_sys(when));
}

TEST(CollectCrashLogs, JoinsThisLaunchsLogsInOrder) {
  test::TempDir dir;
  const auto start = std::chrono::system_clock::now();
  const auto p = dir.path();
  write_file(p / "logs/launcher-latest.log", "launcher");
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
  const auto start = std::chrono::system_clock::now();
  const auto p = dir.path();
  write_file(p / "logs/launcher-latest.log", "launcher");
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
  const auto start = std::chrono::system_clock::now();
  write_file(dir / "logs/launcher-latest.log", "earlier launch");
  set_age(dir / "logs/launcher-latest.log", start - seconds(31));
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
