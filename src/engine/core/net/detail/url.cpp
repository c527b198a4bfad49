/*
 * Splits a URL into its parts with libcurl's URL parser, either by itself or resolved against a
 * base. Schemes curl cannot transfer are accepted too, and text the parser refuses gives nullopt.
 */
#include "engine/core/net/url.hpp"

#include "base/text.hpp"
#include "engine/core/net/detail/curl_url.hpp"

namespace zelvik {

namespace {

ParsedUrl parts_of(const CurlUrl& url) {
  return {url.get(CURLUPART_URL),
          url.get(CURLUPART_SCHEME),
          url.get(CURLUPART_HOST),
          url.get(CURLUPART_PORT),
          url.get(CURLUPART_PORT, CURLU_DEFAULT_PORT),
          url.get(CURLUPART_USER),
          url.get(CURLUPART_PATH)};
}

}  // namespace

std::optional<ParsedUrl> parse_url(std::string_view url, UrlReading reading) {
  CurlUrl parsed;
  unsigned flags = CURLU_NON_SUPPORT_SCHEME;
  if (reading.typed) flags |= CURLU_ALLOW_SPACE | CURLU_URLENCODE;
  if (parsed.set(std::string(url), flags) != CURLUE_OK) return std::nullopt;
  if (reading.typed) {
    // Host names are case-insensitive; a browser shows and uses them lowered.
    if (auto host = parsed.get(CURLUPART_HOST)) {
      const std::string lowered = ascii_lower(*host);
      if (lowered != *host && parsed.set_part(CURLUPART_HOST, lowered) != CURLUE_OK) return std::nullopt;
    }
  }
  return parts_of(parsed);
}

std::optional<ParsedUrl> parse_url_against(std::string_view url, std::string_view base) {
  CurlUrl parsed;
  if (parsed.set(std::string(base), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  // The handle already holds the base, so a relative URL resolves against it: c on path /a/b gives
  // /a/c.
  if (parsed.set(std::string(url), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  return parts_of(parsed);
}

}  // namespace zelvik
