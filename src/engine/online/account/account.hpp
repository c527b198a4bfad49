#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/json/strict_json.hpp"

namespace zelvik {

// The signed-in identity, as the page receives it.
struct Account {
  uint64_t zelvikId = 0;
  std::string nick;
  std::string uuid;

  bool operator==(const Account&) const = default;
};

// {"zelvikId":7,"nick":"A","uuid":"b"}: compact, members in field order.
std::string write_account_json(const Account& account);
nlohmann::ordered_json account_to_json(const Account& account);

// The record from its JSON form: the three members in any order (others are
// skipped) or an array of the three values in field order. Errors name the
// field: "missing field `uuid`", "duplicate field `nick`".
Result<Account> read_account_json(std::string_view text);

// The record at `pointer` of a parsed document (see read_account_json).
Result<Account> account_from_json(const NotedJson& document, const std::string& pointer);

}  // namespace zelvik
