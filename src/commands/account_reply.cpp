#include "commands/account_reply.hpp"

namespace zelvik {

Result<nlohmann::ordered_json> account_reply(AccountResult reply) {
  if (!reply) return fail(std::move(reply.error().text));
  return nlohmann::ordered_json(std::move(*reply));
}

}  // namespace zelvik
