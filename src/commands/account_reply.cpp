/*
 * Prepares account data for the page by rewriting numeric account ids as strings, in server
 * replies and in the saved account alike.
 */
#include "commands/account_reply.hpp"

namespace zelvik {

namespace {

void account_numbers_as_text(nlohmann::ordered_json& json) {
  if (json.is_object()) {
    for (auto& [key, value] : json.items()) {
      // An id that is not an integer, such as one already in text form, falls through to the
      // recursion and stays unchanged.
      if (key == "zelvikId" && value.is_number_integer()) {
        value = value.dump();
      } else {
        account_numbers_as_text(value);
      }
    }
  } else if (json.is_array()) {
    for (auto& item : json) account_numbers_as_text(item);
  }
}

}  // namespace

Result<nlohmann::ordered_json> account_reply(AccountResult reply) {
  if (!reply) return fail(std::move(reply.error().text));
  nlohmann::ordered_json answer(std::move(*reply));
  account_numbers_as_text(answer);
  return answer;
}

nlohmann::ordered_json account_for_page(const Account& account) {
  nlohmann::ordered_json json = account_to_json(account);
  json["zelvikId"] = std::to_string(account.zelvikId);
  return json;
}

}  // namespace zelvik
