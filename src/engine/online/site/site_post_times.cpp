#include "engine/online/site/site_post_times.hpp"

namespace zelvik {

SitePostTimes::SitePostTimes(SteadyClockFn now) : now_(std::move(now)) {}

bool SitePostTimes::admit() {
  std::lock_guard lock(mutex_);
  // Read under the lock, so the queue stays in time order.
  const auto now = now_();
  // A clock reading before an instant counts as no time passed.
  while (!admitted_.empty() && now > admitted_.front() && now - admitted_.front() > kSitePostWindow) {
    admitted_.pop_front();
  }
  if (admitted_.size() >= kSitePostsPerWindow) return false;
  admitted_.push_back(now);
  return true;
}

SitePostTimes& site_post_times() {
  static SitePostTimes times;
  return times;
}

bool site_rate_limit() { return site_post_times().admit(); }

}  // namespace zelvik
