#include "commands/account_reply.hpp"

namespace zelvik {

Result<nlohmann::ordered_json> account_reply(AccountResult reply) {
  if (!reply) return fail(std::move(reply.error().text));
  return nlohmann::ordered_json(std::move(*reply));
}

nlohmann::ordered_json account_for_page(const Account& account) {
  nlohmann::ordered_json json = account_to_json(account);
  json["zelvikId"] = std::to_string(account.zelvikId);
  return json;
}

Result<nlohmann::ordered_json> player_reply(AccountResult reply) {
  auto answer = account_reply(std::move(reply));
  if (answer && answer->is_object()) {
    if (auto id = answer->find("zelvikId"); id != answer->end() && id->is_number_integer()) *id = id->dump();
  }
  return answer;
}

}  // namespace zelvik
