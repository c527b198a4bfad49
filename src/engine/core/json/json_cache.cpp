/*
 * Serves a JSON document from the network, from its copy on disk, or from both, with a different
 * preference in each function. Successful fetches try to rewrite the copy. json_with_max_age
 * accepts a young copy and otherwise hands over to json_prefer_fresh, which waits a limited time
 * for a posted refresh and, with no copy to fall back on, uses fetch_json_cached.
 */
#include "engine/core/json/json_cache.hpp"

#include <fmt/format.h>

#include <memory>

#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

Result<nlohmann::json> fetch_json_cached(const std::string& url, const std::filesystem::path& cache,
                                         const JsonFetchSeams& seams) {
  auto document = fetch_json(url, seams);
  if (document) {
    (void)write_json_pretty(cache, *document);  // a copy that cannot be written is no failure
    return document;
  }
  // A cancelled launch goes no further on the copy.
  if (seams.cancel != nullptr && seams.cancel->load()) return document;
  if (auto copy = read_json_file(cache)) return std::move(*copy);
  return fail(fmt::format("{} (и нет офлайн-кэша)", document.error()));
}

Result<nlohmann::json> json_cache_first(const std::string& url, const std::filesystem::path& cache,
                                        const JsonFetchSeams& seams) {
  // The copy's age is not looked at; the network is asked only when no copy can be read.
  if (auto copy = read_json_file(cache)) return std::move(*copy);
  return fetch_json_cached(url, cache, seams);
}

std::optional<nlohmann::json> refresh_json_cache(const std::string& url, const std::filesystem::path& cache,
                                                 const JsonFetchSeams& seams) {
  auto document = fetch_json(url, seams);
  if (!document) return std::nullopt;
  (void)write_json_pretty(cache, *document);
  return std::move(*document);
}

Result<nlohmann::json> json_prefer_fresh(const std::string& url, const std::filesystem::path& cache,
                                         const JsonFetchSeams& seams) {
  // Read before the job is posted, because the job may rewrite the cache while this call waits.
  auto copy = read_json_file(cache);
  if (!copy) return fetch_json_cached(url, cache, seams);

  // The refresh may outlive this call, so it owns everything it touches: its
  // own copies of the URL, the path and the sleep, and the shared result.
  struct Refresh {
    std::optional<nlohmann::json> document;
    std::promise<void> done;
  };
  auto refresh = std::make_shared<Refresh>();
  std::shared_future<void> done = refresh->done.get_future().share();
  try {
    seams.post([refresh, url, cache, sleep = seams.sleep, cancel = seams.cancel] {
      try {
        refresh->document = refresh_json_cache(url, cache, JsonFetchSeams{.sleep = sleep, .cancel = cancel});
      } catch (...) {
        // An exception counts as a failed refresh; `done` must still be set afterwards, or the
        // caller would sit out the whole wait.
        refresh->document.reset();
      }
      refresh->done.set_value();
    });
  } catch (...) {
    return std::move(*copy);
  }
  // Once `done` is ready the job has stopped touching the document.
  const bool refreshed = seams.wait(done, kJsonRefreshWait) && refresh->document;
  if (seams.cancel != nullptr && seams.cancel->load()) return fail(std::string(kLaunchCancelledText));
  if (refreshed) return *refresh->document;
  // Reached when the refresh failed or was too slow; a late job can still renew the cache for the
  // next call.
  return std::move(*copy);
}

Result<nlohmann::json> json_with_max_age(const std::string& url, const std::filesystem::path& cache,
                                         std::chrono::seconds max_age, const JsonFetchSeams& seams) {
  if (const auto written = platform::last_write_time(cache)) {
    const auto modified = *written;
    const auto now = std::chrono::system_clock::now();
    // A copy dated in the future counts as old. With a max_age of 3600 s, one aged 3599 s is used
    // and one aged exactly 3600 s is not.
    if (modified <= now && now - modified < max_age) {
      if (auto copy = read_json_file(cache)) return std::move(*copy);
    }
  }
  return json_prefer_fresh(url, cache, seams);
}

}  // namespace zelvik
