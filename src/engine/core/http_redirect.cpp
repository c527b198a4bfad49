#include "engine/core/http_redirect.hpp"

#include <curl/curl.h>

namespace zelvik {

namespace {

// The scheme of an absolute URL as the URL parser reads it (lower case), or
// empty when the text is not a URL.
std::string url_scheme(std::string_view url) {
  std::string scheme;
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return scheme;
  char* part = nullptr;
  if (curl_url_set(parsed, CURLUPART_URL, std::string(url).c_str(), CURLU_NON_SUPPORT_SCHEME) ==
          CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  return scheme;
}

}  // namespace

Status check_redirect(const RedirectAttempt& attempt) {
  if (attempt.visited.size() >= kMaxVisitedUrls) return fail("слишком много перенаправлений");
  if (url_scheme(attempt.target) == "https") return {};
  return fail("перенаправление не на https");
}

}  // namespace zelvik
