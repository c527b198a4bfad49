/*
 * Holds the last news list behind a mutex. Readers get their own copy, so a later replacement
 * cannot change what they hold.
 */
#include "engine/online/site/announcement_cache.hpp"

#include <utility>

#include "engine/online/site/normalize_announcements.hpp"

namespace zelvik {

std::optional<std::vector<Announcement>> AnnouncementCache::copy() const {
  std::lock_guard lock(mutex_);
  return list_;
}

void AnnouncementCache::replace(std::vector<Announcement> list) {
  std::optional<std::vector<Announcement>> old;
  {
    std::lock_guard lock(mutex_);
    old = std::exchange(list_, std::move(list));
  }
  // The old list is released outside the lock.
}

AnnouncementCache& announcement_cache() {
  static AnnouncementCache cache;
  return cache;
}

void cache_announcements(const nlohmann::json& value, AnnouncementCache& cache) {
  // Cleaning a value that is not an array gives an empty list, which would wipe the cached news if
  // it went further.
  if (!value.is_array()) return;
  cache.replace(normalize_announcements(value));
}

std::optional<std::vector<Announcement>> clone_announcements(const AnnouncementCache& cache) {
  return cache.copy();
}

}  // namespace zelvik
