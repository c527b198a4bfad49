/*
 * Reads one news item strictly, from either an object or an array. Both forms go through the same
 * switch on the position in kItemKeys, so they share their type rules. The first value of a wrong
 * type gives up the whole item, and a partly filled one is never returned.
 */
#include "engine/online/site/announcement_reader.hpp"

#include <array>
#include <string_view>

#include "engine/core/json/strict_json.hpp"

namespace zelvik {

namespace {

// The item's keys, in the order of the array form.
constexpr std::array<std::string_view, 8> kItemKeys = {"id",     "title", "body",       "level",
                                                       "pinned", "link",  "created_at", "updated_at"};

std::expected<void, UnreadableItem> read_text(const nlohmann::json& value, std::string& field) {
  if (!value.is_string()) return std::unexpected(UnreadableItem{});
  field = value.get<std::string>();
  return {};
}

// Stores one value by its position in kItemKeys.
std::expected<void, UnreadableItem> read_field(size_t position, const nlohmann::json& value,
                                               Announcement& item) {
  // The cases follow the order of kItemKeys. A key added there needs a case here, or its value
  // would land in updated_at through the default.
  switch (position) {
    case 0:
      item.id = value;
      return {};
    case 1:
      return read_text(value, item.title);
    case 2:
      return read_text(value, item.body);
    case 3:
      return read_text(value, item.level);
    case 4:
      if (!value.is_boolean()) return std::unexpected(UnreadableItem{});
      item.pinned = value.get<bool>();
      return {};
    case 5: {
      auto link = read_link(value);
      if (!link) return std::unexpected(link.error());
      // Success may still hold no link: a null value clears the field and the item stays readable.
      item.link = std::move(*link);
      return {};
    }
    case 6:
      return read_text(value, item.created_at);
    default:
      return read_text(value, item.updated_at);
  }
}

}  // namespace

std::expected<std::optional<Link>, UnreadableItem> read_link(const nlohmann::json& value) {
  const auto unreadable = std::unexpected(UnreadableItem{});
  if (value.is_null()) return std::optional<Link>();
  Link link;
  if (value.is_object()) {
    const auto url = value.find("url");
    if (url == value.end() || !url->is_string()) return unreadable;
    link.url = url->get<std::string>();
    // A missing text leaves the caption empty, but a null one is not a string and refuses the
    // link.
    if (const auto text = value.find("text"); text != value.end()) {
      if (!text->is_string()) return unreadable;
      link.text = text->get<std::string>();
    }
    return link;
  }
  // The size is settled first, so value[0] below exists.
  if (!value.is_array() || value.empty() || value.size() > 2) return unreadable;
  for (const auto& part : value) {
    if (!part.is_string()) return unreadable;
  }
  link.url = value[0].get<std::string>();
  if (value.size() == 2) link.text = value[1].get<std::string>();
  return link;
}

std::expected<Announcement, UnreadableItem> read_announcement(const nlohmann::json& value) {
  const auto unreadable = std::unexpected(UnreadableItem{});
  // A parsed object holds each key once, so a repeat shows only through the mark left at parsing.
  if (holds_repeated_key(value)) return unreadable;
  Announcement item;
  if (value.is_object()) {
    for (size_t position = 0; position < kItemKeys.size(); ++position) {
      const auto found = value.find(kItemKeys[position]);
      // An absent key keeps the field's default: a null id, empty texts, not pinned, no link.
      if (found == value.end()) continue;
      if (!read_field(position, *found, item)) return unreadable;
    }
    return item;
  }
  // A shorter array fills fields from the front: [7, "Hi"] sets id and title and leaves the rest
  // at their defaults. Nine values are refused.
  if (!value.is_array() || value.size() > kItemKeys.size()) return unreadable;
  for (size_t position = 0; position < value.size(); ++position) {
    if (!read_field(position, value[position], item)) return unreadable;
  }
  return item;
}

}  // namespace zelvik
