#pragma once
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "engine/online/account/account_client.hpp"

namespace zelvik {

// An account server's answer as a command's outcome: the reply's JSON handed
// on unchanged (its members keep their ascending order), or the client's text.
Result<nlohmann::ordered_json> account_reply(AccountResult reply);

}  // namespace zelvik
