#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/json/strict_json.hpp"

namespace zelvik {

// One call of the page as its bridge message spells it:
// {"cmd": name, "args": {...}}.
struct BridgeMessage {
  std::string cmd;
  nlohmann::json args;  // an empty object when the message has none
  // Members named twice inside `args`, pointers relative to it; the command's
  // argument decoding decides about them.
  std::vector<JsonDuplicate> repeated;
};

// Reads a message strictly: one JSON object with a text "cmd", nothing nested
// too deep, no byte-order mark, and no member named twice outside "args".
// nullopt for anything else.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace zelvik
