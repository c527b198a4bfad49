/*
 * Turns an account into JSON and back, where the reading side takes an object or a bare array of
 * values. A read goes from the text through the duplicate-noting parser to account_from_json,
 * which settles the shape, and ends in account_from_values, where both shapes meet the same type
 * checks. The first problem found ends the read with its error text.
 */
#include "engine/online/account/account.hpp"

#include <fmt/format.h>

#include "engine/online/account/record_fields.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kExpected = "struct Account";

// Checked in field order, so with several wrong values the error tells of the first. An id written
// as -7 or 7.0 is not held as an unsigned number and is refused.
Result<Account> account_from_values(const nlohmann::json& id, const nlohmann::json& nick,
                                    const nlohmann::json& uuid) {
  if (!id.is_number_unsigned()) return fail(record_json::invalid_type(id, "u64"));
  auto nick_text = record_json::text_field(nick);
  if (!nick_text) return fail(nick_text.error());
  auto uuid_text = record_json::text_field(uuid);
  if (!uuid_text) return fail(uuid_text.error());
  return Account{id.get<uint64_t>(), std::move(*nick_text), std::move(*uuid_text)};
}

}  // namespace

nlohmann::ordered_json account_to_json(const Account& account) {
  // The ordered type keeps the order of insertion; the plain one would sort the names and put
  // "nick" first.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["zelvikId"] = account.zelvikId;
  json["nick"] = account.nick;
  json["uuid"] = account.uuid;
  return json;
}

std::string write_account_json(const Account& account) {
  return account_to_json(account).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<Account> account_from_json(const NotedJson& document, const std::string& pointer) {
  const auto& value = document.value.at(nlohmann::json::json_pointer(pointer));
  if (value.is_array()) {
    if (value.size() != 3) {
      return fail(fmt::format("invalid length {}, expected {} with 3 elements", value.size(), kExpected));
    }
    return account_from_values(value[0], value[1], value[2]);
  }
  if (!value.is_object()) return fail(record_json::invalid_type(value, kExpected));
  if (auto fields = record_json::check_fields(document, pointer, value, {"zelvikId", "nick", "uuid"});
      !fields) {
    return fail(fields.error());
  }
  // Indexing a const object by an absent name is undefined, so this must stay behind check_fields,
  // which has proved all three present.
  return account_from_values(value["zelvikId"], value["nick"], value["uuid"]);
}

Result<Account> read_account_json(std::string_view text) {
  auto document = parse_json_noting_duplicates(text);
  if (!document) return fail(document.error());
  return account_from_json(*document, "");
}

}  // namespace zelvik
