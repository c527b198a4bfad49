#pragma once
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "engine/online/account/account.hpp"
#include "engine/online/account/account_client.hpp"

namespace zelvik {

// An account server's answer as a command's outcome: the reply's JSON handed
// on unchanged (its members keep their ascending order), or the client's text.
Result<nlohmann::ordered_json> account_reply(AccountResult reply);

// Account numbers reach the page as their decimal digits in a JSON string: the
// page's numbers are exact only up to 2^53, and it shows and sends the number
// back (the admin rename) as it got it.

// The signed-in account for the page: {"zelvikId":"7","nick":"A","uuid":"b"}.
nlohmann::ordered_json account_for_page(const Account& account);

// A player record of the account server (account_reply) with its `zelvikId`,
// when the server sent a JSON integer, turned into that number's digits.
Result<nlohmann::ordered_json> player_reply(AccountResult reply);

}  // namespace zelvik
