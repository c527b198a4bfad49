/*
 * Looks a header up from the back of the list, so among repeated names the one added last wins.
 */
#include "engine/core/net/http_request.hpp"

#include "base/text.hpp"

namespace zelvik {

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
  std::string wanted = ascii_lower(name);
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    if (ascii_lower(it->first) == wanted) return it->second;
  }
  return std::nullopt;
}

}  // namespace zelvik
