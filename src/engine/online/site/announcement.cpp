/*
 * Turns the news list into the page's JSON, using ordered_json because the plain json type would
 * sort the keys.
 */
#include "engine/online/site/announcement.hpp"

namespace zelvik {

nlohmann::ordered_json announcements_page_json(const std::vector<Announcement>& list) {
  auto page = nlohmann::ordered_json::array();
  for (const auto& item : list) {
    nlohmann::ordered_json link = nullptr;
    if (item.link) link = {{"url", item.link->url}, {"text", item.link->text}};
    // Each inner pair starts with a string, which makes this list an object, not an array. The id
    // is converted from the plain json type.
    page.push_back({{"id", nlohmann::ordered_json(item.id)},
                    {"title", item.title},
                    {"body", item.body},
                    {"level", item.level},
                    {"pinned", item.pinned},
                    {"link", std::move(link)},
                    {"createdAt", item.created_at},
                    {"updatedAt", item.updated_at}});
  }
  return page;
}

}  // namespace zelvik
