#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/json/json_fetch.hpp"
#include "engine/online/site/report_os.hpp"
#include "engine/online/site/site_post.hpp"

namespace zelvik {

// A crash report carries at most this much of the end of the game's log.
inline constexpr size_t kCrashLogTailBytes = 40960;

// The end of the log: the whole text when it fits, else the part from the
// first character boundary at or after 40,960 bytes before the end, so the
// kept text never starts inside a multi-byte character.
std::string_view log_tail(std::string_view log);

// The data objects of the two reports (every key set every time; `os` as
// report_os_name gives it).
nlohmann::json crash_report_data(std::optional<int32_t> exit_code, std::string reason, std::string_view log,
                                 std::optional<uint32_t> java_major, std::string os);
nlohmann::json launch_report_data(bool success, uint64_t launch_ms, std::string os);

// What the reports draw on; tests pass their own.
struct ReportSeams {
  // Runs the detached post; the process's worker pool by default.
  PostFn post = post_to_worker_pool;
  ReportOsSeams os = {};
  SitePostSeams site = {};
};

// With the setting sendReports on, posts a "crash_report" from a background
// task and answers true; `done` (when given) then hears whether the site
// accepted it, from that task. With it off, sends and logs nothing, never
// calls `done` and answers false. Returns at once. The tail is expected
// already scrubbed of tokens and the home folder.
bool report_crash(std::optional<int32_t> exit_code, std::string reason, std::string log_tail_text,
                  std::optional<uint32_t> java_major, std::function<void(bool accepted)> done = {},
                  const ReportSeams& seams = {});

// The same for a "launch" report at the end of a launch attempt, whose
// result nobody reads (the post's log line is its one trace).
void report_launch(bool success, uint64_t launch_ms, const ReportSeams& seams = {});

}  // namespace zelvik
