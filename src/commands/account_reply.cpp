#include "commands/account_reply.hpp"

namespace zelvik {

Result<nlohmann::ordered_json> account_reply(AccountResult reply) {
  if (!reply) return fail(std::move(reply.error().text));
  return nlohmann::ordered_json(std::move(*reply));
}

const std::string& text_arg(const nlohmann::json& value) {
  static const std::string kEmpty;
  return value.is_string() ? value.get_ref<const std::string&>() : kEmpty;
}

}  // namespace zelvik
