#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zelvik {

// The one diagnostic log of the online services (self-update, the site
// client, Discord): logs/updater.log in the data folder, one line per call.
inline constexpr const char* kLogsFolder = "logs";
inline constexpr const char* kUpdaterLogFile = "updater.log";
inline constexpr const char* kUpdaterLogOldFile = "updater.log.1";
// A file larger than this is set aside as updater.log.1 before the next line.
inline constexpr uint64_t kUpdaterLogRotateBytes = 1024 * 1024;

// Where the log goes, the time and the process id; tests pass their own.
struct UpdaterLogSeams {
  std::function<std::filesystem::path()> folder = default_folder;
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
  std::function<int64_t()> pid = default_pid;

  static std::filesystem::path default_folder();  // <data folder>/logs
  static int64_t default_pid();
};

// Appends "[YYYY-MM-DD HH:MM:SS UTC] [pid] text" and a line feed. Never fails
// towards the caller: a folder, file or write failure loses the line silently.
// Line breaks inside the text are written as the visible escapes \r and \n,
// so text from a server can never start a line of its own.
void updater_log(std::string_view text, const UpdaterLogSeams& seams = {});

// "2025-03-07 14:05:09 UTC": the UTC calendar time to the second; a time
// before 1970 reads as 1970-01-01 00:00:00.
std::string updater_log_stamp(std::chrono::system_clock::time_point when);

// The text with every CR written as "\r" and every LF as "\n".
std::string escape_line_breaks(std::string_view text);

}  // namespace zelvik
