/*
 * Turns the text of a page call into a command name, its arguments and the members repeated inside
 * them, or into nullopt at the first check that fails.
 */
#include "shell/model/bridge_message.hpp"

namespace zelvik {

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
  auto parsed = parse_json_noting_duplicates(text);
  if (!parsed || !parsed->value.is_object()) return std::nullopt;
  auto& message = parsed->value;
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return std::nullopt;

  static constexpr std::string_view kArgs = "/args";
  BridgeMessage call{cmd->get<std::string>(), nlohmann::json::object(), {}};
  for (auto& repeat : parsed->duplicates) {
    // "cmd" or "args" named twice leaves the call itself in doubt.
    if (!repeat.pointer.starts_with(kArgs)) return std::nullopt;
    // "/args/list/0" is kept as "/list/0", and a bare "/args" as empty text.
    const auto rest = std::string_view(repeat.pointer).substr(kArgs.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;  // a sibling such as "/argsX"
    call.repeated.push_back({std::string(rest), std::move(repeat.key)});
  }
  // Taken whatever its JSON type, so callers check is_object() first; without "args" the empty
  // object stays.
  if (auto args = message.find("args"); args != message.end()) call.args = std::move(*args);
  return call;
}

}  // namespace zelvik
