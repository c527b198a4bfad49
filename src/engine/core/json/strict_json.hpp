#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

// The deepest nesting of arrays and objects accepted from outside or from disk.
// Copying, comparing and printing a JSON value recurse once per level, so a
// document nested a few thousand levels deep would overflow the stack; real
// descriptions and files stay below ten.
inline constexpr int kJsonMaxDepth = 512;

// The one way JSON written by someone else (an answer from the network, a
// cached copy, a file another program may have written) becomes a value. The
// whole text must be one value: a NUL byte anywhere, text after the value, or
// nesting deeper than kJsonMaxDepth is refused. The error text is technical
// (for logs), not the player's.
Result<nlohmann::json> parse_json_bounded(std::string_view text);

// The same for readers that must also refuse what nlohmann accepts silently: a
// UTF-8 byte-order mark at the start and an object with the same key twice.
Result<nlohmann::json> parse_json_strict(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text);

// For readers that refuse one record with a repeated key but go on with its
// neighbours (the items of a list): parses like parse_json_strict, except that
// an object naming a key twice is kept as a marker (a binary value, which no
// JSON text can produce) in its place instead of failing the whole document.
Result<nlohmann::json> parse_json_marking_repeats(std::string_view text);

// True when the value is, or holds at any depth, such a marker.
bool holds_repeated_key(const nlohmann::json& value);

// The JSON pointer step to a member: "/" and the name with "~" written "~0"
// and "/" written "~1".
std::string json_pointer_segment(std::string_view key);

// A member name that an object repeats, with the JSON pointer of that object
// ("" for the top level, "/account", "/1").
struct JsonDuplicate {
  std::string pointer;
  std::string key;
};

// A document whose repeated members were kept (the last one wins) and noted,
// for readers that must name the repeated field in their error.
struct NotedJson {
  nlohmann::json value;
  std::vector<JsonDuplicate> duplicates;

  bool repeats(std::string_view pointer, std::string_view key) const;
};

// Parses like parse_json_strict (a byte-order mark is refused) but notes
// repeated members instead of refusing them.
Result<NotedJson> parse_json_noting_duplicates(std::string_view text);

}  // namespace zelvik
