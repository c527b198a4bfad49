/*
 * Decides whether a window may load an address. libcurl splits the URL, scheme and host are
 * compared in lower case, and the result is to load it, to pass it to the link opener or to refuse
 * it. Only the window "main" is held to these rules; there, text that cannot be parsed is refused.
 */
#include "app/navigation_guard.hpp"

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/core/text.hpp"

namespace zelvik {
namespace {

struct ParsedUrl {
  std::string scheme;
  std::string host;
  bool has_port = false;
  bool has_user = false;
};

std::optional<ParsedUrl> parse(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  std::string text(url);
  // Without this flag libcurl rejects schemes it does not support, and such a URL could not be
  // compared with kPageScheme at all.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
  };
  ParsedUrl parsed;
  parsed.scheme = ascii_lower(part(CURLUPART_SCHEME).value_or(""));
  parsed.host = ascii_lower(part(CURLUPART_HOST).value_or(""));
  parsed.has_port = part(CURLUPART_PORT).has_value();
  parsed.has_user = part(CURLUPART_USER).has_value();
  return parsed;
}

}  // namespace

bool is_page_origin(std::string_view url) {
  auto parsed = parse(url);
  return parsed && parsed->scheme == kPageScheme && parsed->host == "localhost" && !parsed->has_port &&
         !parsed->has_user;
}

NavigationVerdict judge_navigation(std::string_view window_label, std::string_view url) {
  if (window_label != "main") return NavigationVerdict::Allow;
  if (url == "about:blank" || is_page_origin(url)) return NavigationVerdict::Allow;
  auto parsed = parse(url);
  if (parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty()) {
    return NavigationVerdict::OpenOutside;
  }
  return NavigationVerdict::Block;
}

bool guard_navigation(std::string_view window_label, std::string_view url, const LinkOpener& open_outside) {
  switch (judge_navigation(window_label, url)) {
    case NavigationVerdict::Allow: return true;
    case NavigationVerdict::OpenOutside:
      // The answer is false even without an opener, so the window stays on its page.
      if (open_outside) open_outside(url);
      return false;
    case NavigationVerdict::Block: return false;
  }
  return false;
}

}  // namespace zelvik
