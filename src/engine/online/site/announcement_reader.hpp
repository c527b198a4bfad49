#pragma once
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>

#include "engine/online/site/announcement.hpp"

namespace zelvik {

// Why an item cannot be read; the item is skipped and nothing is reported.
struct UnreadableItem {};

// An item's `link`: null gives no link; an object gives url (a string, needed)
// and text (a string, optional); an array of one or two strings gives url and
// text. Anything else makes the item unreadable.
std::expected<std::optional<Link>, UnreadableItem> read_link(const nlohmann::json& value);

// One item as the site sends it: an object read by its exact keys (id, title,
// body, level, pinned, link, created_at, updated_at; others ignored; every
// key optional) or an array holding those values in that order, at most
// eight. Types are strict (null is a wrong type except for id and link), and a
// key given twice anywhere in the item (see parse_json_marking_repeats) makes
// it unreadable.
std::expected<Announcement, UnreadableItem> read_announcement(const nlohmann::json& value);

}  // namespace zelvik
