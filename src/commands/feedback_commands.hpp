#pragma once
#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "commands/dispatcher.hpp"
#include "engine/online/site/announcement.hpp"
#include "engine/online/site/announcement_cache.hpp"
#include "engine/online/site/site_post.hpp"

namespace zelvik {

// The site's news list: kSiteBaseUrl followed directly by this path.
inline constexpr std::string_view kAnnouncementsPath = "/api/launcher/announcements";
inline constexpr std::chrono::seconds kAnnouncementsTimeout{10};
inline constexpr uint64_t kAnnouncementsReplyLimit = 512 * 1024;

// Message length in characters (Unicode scalar values) after trimming.
inline constexpr size_t kFeedbackMinChars = 5;
inline constexpr size_t kFeedbackMaxChars = 4000;
inline constexpr size_t kFeedbackNicknameChars = 32;

// Checks the player's message (topic, trimmed length) before anything is
// sent, then posts it as "feedback": the site's post number, or the check's
// text, or site_post's text unchanged. Blocks for up to the post's limit.
Result<int64_t> send_feedback(std::string_view category, std::string_view message, std::string_view nickname,
                              const SitePostSeams& seams = {});

// The news for the page: from the cache unless `refresh` or the cache is not
// filled yet, else fetched from the site and cached (an empty list too). A
// failed fetch is logged and answered from the cache, or with no news; never
// fails.
std::vector<Announcement> announcements(bool refresh, AnnouncementCache& cache = announcement_cache());

// send_feedback and announcements.
void register_feedback_commands(Dispatcher& dispatcher);

}  // namespace zelvik
