#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "base/result.hpp"
#include "engine/online/account/account_client.hpp"

namespace zelvik {

// An account server's answer as a command's outcome: the reply's JSON handed
// on unchanged (its members keep their ascending order), or the client's text.
Result<nlohmann::ordered_json> account_reply(AccountResult reply);

// A decoded text argument (the dispatcher has checked its kind); an absent
// optional text (null) is the empty text.
const std::string& text_arg(const nlohmann::json& value);

}  // namespace zelvik
