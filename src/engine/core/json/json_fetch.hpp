#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/sleep.hpp"
#include "engine/core/net/http_response.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

inline constexpr uint64_t kJsonSizeLimit = 16ull * 1024 * 1024;
inline constexpr std::chrono::seconds kJsonRequestTimeout{30};
inline constexpr int kJsonAttempts = 3;
// The wait after attempt n is n times this.
inline constexpr std::chrono::milliseconds kJsonRetryStep{400};
// How long json_prefer_fresh waits for the network when it has a copy.
inline constexpr std::chrono::seconds kJsonRefreshWait{4};

// Waits at most `limit` for `done`; true when it became ready in time.
using BoundedWaitFn =
    std::function<bool(const std::shared_future<void>& done, std::chrono::milliseconds limit)>;
// Runs a detached job somewhere else.
using PostFn = std::function<void(std::function<void()> job)>;

bool real_bounded_wait(const std::shared_future<void>& done, std::chrono::milliseconds limit);
void post_to_worker_pool(std::function<void()> job);

// The time seams of JSON fetching; tests pass recording sleeps and fake timers.
struct JsonFetchSeams {
  SleepFn sleep = real_sleep;              // the waits between attempts
  BoundedWaitFn wait = real_bounded_wait;  // json_prefer_fresh's wait for the refresh
  PostFn post = post_to_worker_pool;       // where the detached refresh runs
  // The cancel the requests take. Every document is fetched for a launch or
  // a file check, so it is the launch's (raised by the player's cancel and
  // by the launcher's end); a raised one stops the request in flight, and no
  // attempt and no offline copy follow.
  const std::atomic<bool>* cancel = &launch_cancel_flag;
};

// "ответ больше {} МБ" (the limit in whole MiB) from 1 MiB up, otherwise
// "ответ больше {} КБ" (whole KiB).
std::string body_limit_text(uint64_t limit);

// The whole body, or the limit text when it is, or is declared to be, longer
// than `limit` bytes (exactly `limit` is accepted), or the network text of a
// failed read.
Result<std::string> read_body_limited(HttpResponse& response, uint64_t limit);

// GETs one JSON document: three attempts, 30 s each, 16 MiB at most, retrying
// transport failures, 429 and 5xx answers, cut bodies and unparsable bodies.
// A raised cancel ends it with kLaunchCancelledText (launch_progress.hpp).
Result<nlohmann::json> fetch_json(const std::string& url, const JsonFetchSeams& seams = {});

// The JSON document in the file, or nothing when it is missing, unreadable or invalid.
std::optional<nlohmann::json> read_json_file(const std::filesystem::path& path);

}  // namespace zelvik
