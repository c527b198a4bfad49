#pragma once
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "engine/online/site/announcement.hpp"

namespace zelvik {

// The cleaned news list the announcements command answers from: not filled
// at start, then always the whole list of the last fetch or update check that
// brought one (an empty list included). Kept in memory only. The lock is held
// only to copy the list out or swap a new one in.
class AnnouncementCache {
 public:
  // A copy of the list, or nothing while the cache is not filled.
  std::optional<std::vector<Announcement>> copy() const;
  // Replaces the whole list.
  void replace(std::vector<Announcement> list);

 private:
  mutable std::mutex mutex_;
  std::optional<std::vector<Announcement>> list_;
};

// The process's cache.
AnnouncementCache& announcement_cache();

// When the value is a JSON array, cleans it (before taking the lock) and
// stores the list, replacing what was there; any other value leaves the cache
// as it is.
void cache_announcements(const nlohmann::json& value, AnnouncementCache& cache = announcement_cache());

// The deep copy that leaves the cache for the page; nothing while it is not filled.
std::optional<std::vector<Announcement>> clone_announcements(
    const AnnouncementCache& cache = announcement_cache());

}  // namespace zelvik
