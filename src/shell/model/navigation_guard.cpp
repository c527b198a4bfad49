#include "shell/model/navigation_guard.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "engine/core/net/detail/curl_url.hpp"

namespace zelvik {
namespace {

struct ParsedUrl {
  std::string scheme;
  std::string host;
  bool has_port = false;
  bool has_user = false;
};

std::optional<ParsedUrl> parse(std::string_view url) {
  CurlUrl handle;
  if (handle.set(std::string(url), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  ParsedUrl parsed;
  parsed.scheme = ascii_lower(handle.get(CURLUPART_SCHEME).value_or(""));
  parsed.host = ascii_lower(handle.get(CURLUPART_HOST).value_or(""));
  parsed.has_port = handle.get(CURLUPART_PORT).has_value();
  parsed.has_user = handle.get(CURLUPART_USER).has_value();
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
    case NavigationVerdict::Allow:
      return true;
    case NavigationVerdict::OpenOutside:
      if (open_outside) open_outside(url);
      return false;
    case NavigationVerdict::Block:
      return false;
  }
  return false;
}

}  // namespace zelvik
