/*
 * Pins the exact text updater_log puts into its file: the UTC stamp, the process id, the escaped
 * line breaks, the rotation by size, and the silence when the place cannot be written. Where whole
 * lines are compared, seams_in replaces the folder, the clock and the process id, so the expected
 * bytes are fixed. One test leaves the seams out and checks the defaults inside an isolated home.
 * The tests that write files each do so in a temporary place of their own, so no log carries over
 * between them.
 */
#include "engine/online/log/updater_log.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "platform/process_info.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::chrono;
using test::read_file;
using test::TempDir;
using test::write_file;

// sys_days is midnight UTC of the date, so the machine's time zone plays no part in the expected
// stamps.
system_clock::time_point at(year_month_day date, hours h, minutes m, seconds s) {
  return sys_days{date} + h + m + s;
}

UpdaterLogSeams seams_in(const std::filesystem::path& folder) {
  // The lambda keeps its own copy of the path: the parameter is a reference that may be gone by
  // the time the seam is called.
  return {.folder = [folder] { return folder; },
          .now = [] { return at(2025y / March / 7, 14h, 5min, 9s); },
          .pid = [] { return int64_t{10236}; }};
}

TEST(UpdaterLog, StampIsUtcToTheSecondZeroPaddedAndNeverBefore1970) {
  struct Case {
    system_clock::time_point when;
    const char* stamp;
  };
  // Fractions of a second are dropped, not rounded: 9 s + 999 ms still reads 09. Times before the
  // epoch are held at 1970-01-01 00:00:00.
  const Case cases[] = {
      {at(2025y / March / 7, 14h, 5min, 9s), "2025-03-07 14:05:09 UTC"},
      {at(2025y / March / 7, 4h, 5min, 9s) + 999ms, "2025-03-07 04:05:09 UTC"},
      {at(2024y / February / 29, 23h, 59min, 59s), "2024-02-29 23:59:59 UTC"},
      {at(1969y / December / 31, 23h, 59min, 59s), "1970-01-01 00:00:00 UTC"},
      {at(1900y / January / 1, 0h, 0min, 0s), "1970-01-01 00:00:00 UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(updater_log_stamp(c.when), c.stamp);
}

TEST(UpdaterLog, FirstLineCreatesTheFolderAndTheFile) {
  TempDir dir;
  const auto folder = dir / "deeper" / "logs";
  updater_log("проверка обновлений", seams_in(folder));
  EXPECT_EQ(read_file(folder / utf8_path(kUpdaterLogFile)),
            "[2025-03-07 14:05:09 UTC] [10236] проверка обновлений\n");
  // The second call must append, and a tag in brackets at the start of the text is kept as it is.
  updater_log("[discord] second", seams_in(folder));
  EXPECT_EQ(read_file(folder / utf8_path(kUpdaterLogFile)),
            "[2025-03-07 14:05:09 UTC] [10236] проверка обновлений\n"
            "[2025-03-07 14:05:09 UTC] [10236] [discord] second\n");
}

TEST(UpdaterLog, DefaultsWriteIntoTheDataFolderWithThisProcessId) {
  test::IsolatedHome home;
  updater_log("hello");
  const auto text = read_file(data_dir() / "logs" / "updater.log");
  EXPECT_TRUE(text.ends_with(fmt::format(" UTC] [{}] hello\n", platform::current_process_id()))) << text;
  // The clock is the real one here, so only the century is compared; the ending above covers the
  // process id and the text.
  EXPECT_TRUE(text.starts_with("[20")) << text;
}

TEST(UpdaterLog, LineBreaksInsideTheTextCannotForgeALine) {
  TempDir dir;
  updater_log("[сайт] feedback не принят: bad\r\n[2025-01-01 00:00:00 UTC] [1] forged\nend",
              seams_in(dir.path()));
  const auto text = read_file(dir / utf8_path(kUpdaterLogFile));
  EXPECT_EQ(text,
            "[2025-03-07 14:05:09 UTC] [10236] [сайт] feedback не принят: bad\\r\\n"
            "[2025-01-01 00:00:00 UTC] [1] forged\\nend\n");
  // The one real line break is the one that ends the entry, so the forged stamp stays in the
  // middle of a line.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
}

TEST(UpdaterLog, RotatesOnlyAFileLargerThanOneMebibyte) {
  const std::string line = "[2025-03-07 14:05:09 UTC] [10236] next\n";
  // Both sides of the limit: a file of exactly the limit is still appended to, one byte more moves
  // it aside.
  for (const uint64_t size : {kUpdaterLogRotateBytes, kUpdaterLogRotateBytes + 1}) {
    SCOPED_TRACE(size);
    TempDir dir;
    write_file(dir / utf8_path(kUpdaterLogOldFile), "older generation");
    write_file(dir / utf8_path(kUpdaterLogFile), "");
    // Growing the empty file gives it the wanted size without building a mebibyte of text.
    std::filesystem::resize_file(dir / utf8_path(kUpdaterLogFile), size);
    updater_log("next", seams_in(dir.path()));
    if (size == kUpdaterLogRotateBytes) {
      EXPECT_EQ(std::filesystem::file_size(dir / utf8_path(kUpdaterLogFile)), size + line.size());
      EXPECT_EQ(read_file(dir / utf8_path(kUpdaterLogOldFile)), "older generation");
    } else {
      EXPECT_EQ(read_file(dir / utf8_path(kUpdaterLogFile)), line);
      // The moved file has replaced the older generation, so only one old file is kept.
      EXPECT_EQ(std::filesystem::file_size(dir / utf8_path(kUpdaterLogOldFile)), size);
    }
  }
}

TEST(UpdaterLog, AnUnwritablePlaceLosesTheLineSilently) {
  TempDir dir;
  // The folder's place is taken by a file: nothing can be created under it.
  write_file(dir / "logs", "not a folder");
  EXPECT_NO_THROW(updater_log("lost", seams_in(dir / "logs")));
  EXPECT_EQ(read_file(dir / "logs"), "not a folder");

  // The log file's place is taken by a folder: it cannot be opened.
  std::filesystem::create_directories(dir / "other" / utf8_path(kUpdaterLogFile));
  EXPECT_NO_THROW(updater_log("lost", seams_in(dir / "other")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "other" / utf8_path(kUpdaterLogFile)));
}

}  // namespace
}  // namespace zelvik
