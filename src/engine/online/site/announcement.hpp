#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvik {

// The optional link of a news item.
struct Link {
  std::string url;
  std::string text;  // the caption

  bool operator==(const Link&) const = default;
};

// One news item of the site, the announcement. Its title and body are the
// site's text: the page shows them as text, never as markup.
struct Announcement {
  nlohmann::json id = nullptr;  // any value, kept unchanged
  std::string title;
  std::string body;
  std::string level;  // after cleaning "info", "warning" or "important"
  bool pinned = false;
  std::optional<Link> link;
  std::string created_at;  // the site's text, never parsed as a date
  std::string updated_at;

  bool operator==(const Announcement&) const = default;
};

// The page's form: an array of objects with exactly the keys id, title, body,
// level, pinned, link (null or url then text), createdAt, updatedAt, in order.
nlohmann::ordered_json announcements_page_json(const std::vector<Announcement>& list);

}  // namespace zelvik
