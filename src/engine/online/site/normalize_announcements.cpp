/*
 * Reads, filters and repairs the items one by one, then sorts the survivors and cuts the list. An
 * unreadable item costs only itself.
 */
#include "engine/online/site/normalize_announcements.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "engine/online/site/announcement_reader.hpp"
#include "engine/online/site/http_url.hpp"

namespace zelvik {

namespace {

bool is_known_level(std::string_view level) {
  return level == "info" || level == "warning" || level == "important";
}

// The limit counts characters but resize counts bytes: a limit of 3 on "яяяя" keeps 6 bytes.
void cut_to_chars(std::string& text, size_t limit) { text.resize(first_utf8_chars(text, limit).size()); }

// An empty text is less than any other, so an item with only one of the two times sorts by that
// one. The reference points into the item.
const std::string& sort_key(const Announcement& item) { return std::max(item.created_at, item.updated_at); }

}  // namespace

std::vector<Announcement> normalize_announcements(const nlohmann::json& value) {
  std::vector<Announcement> items;
  if (!value.is_array()) return items;
  for (const auto& element : value) {
    auto item = read_announcement(element);
    if (!item) continue;
    if (trim_unicode(item->title).empty() && trim_unicode(item->body).empty()) continue;
    if (!is_known_level(item->level)) item->level = "info";
    if (item->link && !is_http_url(item->link->url)) item->link.reset();
    cut_to_chars(item->title, kAnnouncementTitleChars);
    cut_to_chars(item->body, kAnnouncementBodyChars);
    items.push_back(std::move(*item));
  }
  std::stable_sort(items.begin(), items.end(), [](const Announcement& a, const Announcement& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return sort_key(a) > sort_key(b);
  });
  // Cut after the sort, so of 25 items the five ranked last are dropped, not the last five sent.
  if (items.size() > kMaxAnnouncements) items.resize(kMaxAnnouncements);
  return items;
}

}  // namespace zelvik
