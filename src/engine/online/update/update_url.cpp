/*
 * Turns a release's download link into an absolute address and decides whether it may be fetched.
 * The link is resolved against the site first, and the scheme and origin are judged on the result,
 * so a relative path is held to the same rule as a full link.
 */
#include "engine/online/update/update_url.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/core/net/url.hpp"

namespace zelvik {

namespace {

// Scheme, host and port (the scheme's default when none is written).
std::optional<std::string> origin_of(const ParsedUrl& url) {
  if (!url.scheme || !url.host || !url.port_or_default) return std::nullopt;
  return fmt::format("{}://{}:{}", ascii_lower(*url.scheme), ascii_lower(*url.host), *url.port_or_default);
}

}  // namespace

Result<std::string> check_update_url(std::string_view link, std::string_view site_base) {
  const auto site = parse_url(site_base);
  if (!site) return fail(fmt::format("адрес сервера обновлений: {}", "не читается как адрес"));
  const auto resolved = parse_url_against(trim_unicode(link), site_base);
  if (!resolved || !resolved->url) return fail(fmt::format("некорректная ссылка на обновление: {}", link));
  const bool https = resolved->scheme && ascii_lower(*resolved->scheme) == "https";
  const auto origin = origin_of(*resolved);
  // Https is accepted on any host. Without it both origins must exist and be equal, so two
  // unreadable origins never count as a match.
  if (!https && (!origin || origin != origin_of(*site))) {
    return fail(fmt::format("ссылка на обновление не по HTTPS: {}", *resolved->url));
  }
  return *resolved->url;
}

}  // namespace zelvik
