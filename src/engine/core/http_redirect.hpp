#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/result.hpp"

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

}  // namespace zelvik
