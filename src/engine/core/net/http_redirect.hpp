#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/net/http_request.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

// One redirect answer the client is about to follow: where it points, and the
// URLs this request has visited so far (its first URL included).
struct RedirectAttempt {
  std::string_view target;
  const std::vector<std::string>& visited;
};

// Ten visited URLs end the request, so at most nine redirects are followed.
inline constexpr size_t kMaxVisitedUrls = 10;

// Follow (success) or refuse with the Russian cause: too many redirects, or a
// target that is not https. The count is tested first.
Status check_redirect(const RedirectAttempt& attempt);

// 301, 302, 303, 307 and 308: the answers that point elsewhere.
bool is_redirect_status(int status);

// Moves `request` on to where a redirect answer points, when check_redirect
// allows it: a relative location is resolved against the last visited URL,
// credentials are dropped on the way to another origin, and a 303 (or a 301
// or 302 after a POST) becomes a GET. `visited` gains the new URL. A refusal
// is a network error with the Russian cause innermost.
NetworkResult<void> follow_redirect(HttpRequest& request, int status, const std::string& location,
                                    std::vector<std::string>& visited);

}  // namespace zelvik
