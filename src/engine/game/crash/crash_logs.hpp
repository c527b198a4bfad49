#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// Only the end of a log is read: a game log can grow to hundreds of megabytes,
// and what explains a crash stands at its end.
inline constexpr size_t kCrashLogReadLimit = 8u * 1024 * 1024;

// The logs the game of process `pid`, started at `launch_start`, left in the
// profile folder, joined: the launch log, then "\n" and each of the game's
// latest.log, the newest crash report, and that process's own JVM error
// report (hs_err_pid<pid>.log, up to its process section). Each counts only
// when it was written since this game's start: an earlier game's latest.log
// or crash report, however recent, explains nothing of this one's end (nor
// does the report of an older process that had the same id). Never fails;
// possibly empty.
std::string collect_crash_logs(const std::filesystem::path& profile_dir,
                               std::chrono::system_clock::time_point launch_start, int pid);

// The start of a game on the clock its files are stamped with: the time the
// file system gave `fresh_file`, written anew as the game starts (the launch
// log). The system's clock can run a little ahead of the file system's
// stamps, so a file the game writes at once may seem older than a start read
// from it. The system's clock when the file cannot be looked at.
std::chrono::system_clock::time_point launch_start_time(const std::filesystem::path& fresh_file);

// The newest regular file in `folder` whose name starts with `prefix` and that
// was modified no earlier than `earliest`; on equal times the first listed wins.
std::optional<std::filesystem::path> newest_file_since(const std::filesystem::path& folder,
                                                       std::chrono::system_clock::time_point earliest,
                                                       std::string_view prefix);

// The file decoded as a log (decode_log_bytes); of a file larger than `limit`
// only the lines within its last `limit` bytes. Nothing when it cannot be read.
std::optional<std::string> read_log_text(const std::filesystem::path& path,
                                         size_t limit = kCrashLogReadLimit);

}  // namespace zelvik
