#pragma once
#include <nlohmann/json.hpp>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// Parses a whole JSON document for readers that must refuse what nlohmann
// accepts silently: a UTF-8 byte-order mark at the start and an object with
// the same key twice. The error text is technical (for logs), not the player's.
Result<nlohmann::json> parse_json_strict(std::string_view text);
Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text);

}  // namespace zelvik
