/*
 * Builds the data of the crash and launch reports and posts them from a background task. Both
 * report functions first check the player's setting, then build the JSON on the calling thread and
 * hand it to post_report, which runs the blocking site_post inside the task.
 */
#include "engine/online/site/site_reports.hpp"

#include <utility>

#include "engine/core/settings/settings.hpp"
#include "engine/game/launch/game_watcher.hpp"

namespace zelvik {

namespace {

void post_report(std::string_view kind, nlohmann::json data, const ReportSeams& seams,
                 std::function<void(bool accepted)> done = {}) {
  // The task may outlive this call, so it owns its kind, data and callback. `site` is copied too,
  // but it holds a bare pointer: the limiter behind it must live until the task has run. The
  // lambda is mutable so that `data` can be moved out.
  seams.post([kind = std::string(kind), data = std::move(data), site = seams.site, done = std::move(done)]() mutable {
    // The failure text is dropped here; `done` learns only yes or no, after site_post has
    // returned.
    const bool accepted = site_post(kind, std::move(data), site).has_value();
    if (done) done(accepted);
  });
}

}  // namespace

std::string_view log_tail(std::string_view log) { return utf8_tail(log, kCrashLogTailBytes); }

nlohmann::json crash_report_data(std::optional<int32_t> exit_code, std::string reason, std::string_view log,
                                 std::optional<uint32_t> java_major, std::string os) {
  // An unknown exit code is sent as null, but an unknown Java version as an empty string; a known
  // one is text, so 17 becomes "17". The JSON copies the tail, so the result doesn't refer to
  // `log` afterwards.
  return nlohmann::json{
      {"exit_code", exit_code ? nlohmann::json(*exit_code) : nlohmann::json(nullptr)},
      {"reason", std::move(reason)},
      {"log_tail", log_tail(log)},
      {"java", java_major ? std::to_string(*java_major) : std::string()},
      {"os", std::move(os)},
  };
}

nlohmann::json launch_report_data(bool success, uint64_t launch_ms, std::string os) {
  return nlohmann::json{{"success", success}, {"launch_ms", launch_ms}, {"os", std::move(os)}};
}

bool report_crash(std::optional<int32_t> exit_code, std::string reason, std::string log_tail_text,
                  std::optional<uint32_t> java_major, std::function<void(bool accepted)> done,
                  const ReportSeams& seams) {
  if (!load_settings().sendReports) return false;
  post_report("crash_report",
              crash_report_data(exit_code, std::move(reason), log_tail_text, java_major,
                                report_os_name(host_platform(), seams.os)),
              seams, std::move(done));
  return true;
}

void report_launch(bool success, uint64_t launch_ms, const ReportSeams& seams) {
  if (!load_settings().sendReports) return;
  post_report("launch", launch_report_data(success, launch_ms, report_os_name(host_platform(), seams.os)),
              seams);
}

}  // namespace zelvik
