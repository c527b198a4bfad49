#pragma once
#include <nlohmann/json.hpp>

#include "base/result.hpp"
#include "engine/online/account/account.hpp"
#include "engine/online/account/account_client.hpp"

namespace zelvik {

// Account numbers reach the page as their decimal digits in a JSON string: the
// page's numbers are exact only up to 2^53, and it shows and sends the number
// back (the admin rename) as it got it.

// An account server's answer as a command's outcome: the reply's JSON handed
// on (its members keep their ascending order) with every `zelvikId`, at any
// depth, that the server sent as a JSON integer turned into that number's
// digits; or the client's text.
Result<nlohmann::ordered_json> account_reply(AccountResult reply);

// The signed-in account for the page: {"zelvikId":"7","nick":"A","uuid":"b"}.
nlohmann::ordered_json account_for_page(const Account& account);

}  // namespace zelvik
