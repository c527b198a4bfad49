#pragma once
// What the transfers of a download set share: the handler of one exchange
// and the failures every exchange reports alike.
#include <optional>
#include <string>

#include "engine/core/download/download_set.hpp"
#include "engine/core/download/stall_rule.hpp"
#include "engine/core/net/http_exchange.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

// Whoever handles an exchange of a set: a whole download, or one range of a
// file fetched in several.
class Receiver : public HttpAnswerHandler {
 public:
  virtual void exchange_ended(NetworkResult<void> outcome) = 0;
};

// The failure of an answer outside 2xx at `address`; nothing for a 2xx one.
// A refusal (429, 503) carries the wait its Retry-After asks for.
std::optional<DownloadFailure> status_failure(int status, const std::string& address,
                                              const HttpHeaders& headers = {});

// The failure of an exchange that ended without success: a cut body once the
// answer had come, a failed transport before it.
DownloadFailure transfer_failure(const NetworkError& error, bool answered, const std::string& address);

// True when a Content-Range header is exactly "bytes FIRST-LAST/TOTAL".
bool content_range_is(const std::optional<std::string>& content_range, uint64_t first, uint64_t last,
                      uint64_t total);

}  // namespace zelvik
