/*
 * Carries a request from one redirect answer to the next, or refuses to. follow_redirect resolves
 * the location against the last visited URL, has check_redirect judge it, then rewrites the
 * request and extends the visited list. That list is both the hop count and the base of the next
 * hop, so it must already hold the request's first URL.
 */
#include "engine/core/net/http_redirect.hpp"

#include <fmt/format.h>

#include <optional>

#include "base/text.hpp"
#include "engine/core/net/url.hpp"

namespace zelvik {

namespace {

// A URL (relative to `base` when one is given) in the parts an origin is made of.
struct UrlParts {
  std::string url, scheme, host, port;
};

std::optional<UrlParts> url_parts(const std::string& url, const std::string* base = nullptr) {
  auto parsed = base != nullptr ? parse_url_against(url, *base) : parse_url(url);
  if (!parsed) return std::nullopt;
  return UrlParts{parsed->url.value_or(""), parsed->scheme.value_or(""), parsed->host.value_or(""),
                  parsed->port_or_default.value_or("")};
}

bool same_origin(const std::string& from, const std::string& to) {
  auto a = url_parts(from);
  auto b = url_parts(to);
  return a && b && a->scheme == b->scheme && ascii_lower(a->host) == ascii_lower(b->host) &&
         a->port == b->port;
}

// Credentials never travel to another origin along a redirect.
void drop_credentials(HttpHeaders& headers) {
  std::erase_if(headers, [](const auto& header) {
    std::string name = ascii_lower(header.first);
    return name == "authorization" || name == "cookie" || name == "proxy-authorization";
  });
}

}  // namespace

Status check_redirect(const RedirectAttempt& attempt) {
  if (attempt.visited.size() >= kMaxVisitedUrls) return fail("слишком много перенаправлений");
  auto target = url_parts(std::string(attempt.target));
  if (target && target->scheme == "https") return {};
  return fail("перенаправление не на https");
}

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

NetworkResult<void> follow_redirect(HttpRequest& request, int status, const std::string& location,
                                    std::vector<std::string>& visited) {
  auto target = url_parts(location, &visited.back());
  // A location that does not resolve goes on as written; check_redirect then accepts it only if it
  // reads as https by itself.
  std::string target_url = target ? target->url : location;
  if (auto follow = check_redirect({target_url, visited}); !follow) {
    return std::unexpected(
        NetworkError::wrapping(fmt::format("error following redirect for url ({})", visited.back()),
                               NetworkError{.text = follow.error()}));
  }
  // Must come before the push below, while visited.back() is still the URL that sent the redirect.
  if (!same_origin(visited.back(), target_url)) drop_credentials(request.headers);
  // A 307 or 308 keeps its method and body, as does a 301 or 302 to anything but POST.
  if (status == 303 || ((status == 301 || status == 302) && request.method == "POST")) {
    request.method = "GET";
    request.body.clear();
  }
  visited.push_back(target_url);
  request.url = target_url;
  return {};
}

}  // namespace zelvik
