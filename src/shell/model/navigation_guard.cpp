/*
 * Decides whether a window may load an address. The address is reduced to scheme, host and the
 * presence of a port or user, then compared with the page's origin; the hook turns the verdict
 * into allow or block.
 */
#include "shell/model/navigation_guard.hpp"

#include <optional>
#include <string>

#include "base/text.hpp"
#include "engine/core/net/url.hpp"

namespace zelvik {
namespace {

struct PageUrl {
  std::string scheme;
  std::string host;
  bool has_port = false;
  bool has_user = false;
};

std::optional<PageUrl> parse(std::string_view url) {
  auto read = parse_url(url);
  if (!read) return std::nullopt;
  PageUrl parsed;
  // Lower case makes "HTTP" equal "http"; the texts in PageOrigin must already be lower case.
  parsed.scheme = ascii_lower(read->scheme.value_or(""));
  parsed.host = ascii_lower(read->host.value_or(""));
  parsed.has_port = read->port.has_value();
  parsed.has_user = read->user.has_value();
  return parsed;
}

}  // namespace

bool is_page_origin(std::string_view url, const PageOrigin& origin) {
  auto parsed = parse(url);
  return parsed && parsed->scheme == origin.scheme && parsed->host == origin.host && !parsed->has_port &&
         !parsed->has_user;
}

NavigationVerdict judge_navigation(std::string_view window_label, std::string_view url, const PageOrigin& origin) {
  if (window_label != "main") return NavigationVerdict::Allow;
  // Tested before the web links, because under kHttpPage the page itself has an "http" address and
  // would otherwise open outside.
  if (url == "about:blank" || is_page_origin(url, origin)) return NavigationVerdict::Allow;
  auto parsed = parse(url);
  if (parsed && (parsed->scheme == "http" || parsed->scheme == "https") && !parsed->host.empty()) {
    return NavigationVerdict::OpenOutside;
  }
  return NavigationVerdict::Block;
}

bool guard_navigation(std::string_view window_label, std::string_view url, const LinkOpener& open_outside,
                      const PageOrigin& origin) {
  switch (judge_navigation(window_label, url, origin)) {
    case NavigationVerdict::Allow:
      return true;
    case NavigationVerdict::OpenOutside:
      // Without an opener the link is still blocked.
      if (open_outside) open_outside(url);
      return false;
    case NavigationVerdict::Block:
      return false;
  }
  return false;
}

}  // namespace zelvik
