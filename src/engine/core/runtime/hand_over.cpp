/*
 * Turns a hand-over into one line of JSON and back, refusing input of the wrong shape.
 */
#include "engine/core/runtime/hand_over.hpp"

#include <nlohmann/json.hpp>

#include "engine/core/json/strict_json.hpp"

namespace zelvik {

std::string hand_over_json(const HandOver& hand_over) {
  const nlohmann::json message = {{"argv", hand_over.argv}, {"cwd", hand_over.cwd}};
  // Text that is not UTF-8 is replaced rather than thrown at.
  return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<HandOver> parse_hand_over(std::string_view text) {
  auto message = parse_json_bounded(text).value_or(nullptr);
  // Unparsable text became null above and stops at is_object, which must come first: indexing an
  // array by key throws. In an object, a missing key reads as null and fails its type check.
  if (!message.is_object() || !message["argv"].is_array() || !message["cwd"].is_string()) return std::nullopt;
  HandOver hand_over;
  for (const auto& arg : message["argv"]) {
    if (!arg.is_string()) return std::nullopt;
    hand_over.argv.push_back(arg.get<std::string>());
  }
  hand_over.cwd = message["cwd"].get<std::string>();
  return hand_over;
}

}  // namespace zelvik
