#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <vector>

#include "engine/online/site/announcement.hpp"

namespace zelvik {

inline constexpr size_t kMaxAnnouncements = 20;
// Limits in characters (Unicode scalar values), not bytes.
inline constexpr size_t kAnnouncementTitleChars = 200;
inline constexpr size_t kAnnouncementBodyChars = 4000;

// The one cleaning of the site's news, whatever brought them: reads the
// readable items of an array in order (anything but an array gives none),
// drops items whose title and body are both blank, sets an unknown level to
// "info", removes a link that is not an http(s) address, cuts long texts,
// puts pinned items first and each group newest first by the greater of its
// two time texts compared as bytes (ties keep the site's order), and keeps 20.
std::vector<Announcement> normalize_announcements(const nlohmann::json& value);

}  // namespace zelvik
