#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zelvik {

// At most this many posts to the site in any window of this length; feedback,
// crash reports and launch reports share them.
inline constexpr size_t kSitePostsPerWindow = 10;
inline constexpr std::chrono::seconds kSitePostWindow{60};

using SteadyClockFn = std::function<std::chrono::steady_clock::time_point()>;

// The instants of the admitted posts, oldest first, under their own lock.
class SitePostTimes {
 public:
  explicit SitePostTimes(SteadyClockFn now = std::chrono::steady_clock::now);

  // True when a post may go out now, and then counts it. Instants more than the
  // window old are forgotten first (one exactly the window old still counts);
  // a refused attempt is not recorded.
  bool admit();

 private:
  SteadyClockFn now_;
  std::mutex mutex_;
  std::deque<std::chrono::steady_clock::time_point> admitted_;
};

// The process's record of admitted posts; empty at start, never saved.
SitePostTimes& site_post_times();

// site_post_times().admit().
bool site_rate_limit();

}  // namespace zelvik
