#include "engine/core/net/detail/curl_session.hpp"

#include <fmt/format.h>

#include "engine/core/net/detail/curl_url.hpp"

namespace zelvik {

namespace {

// Idle multi handles kept for reuse; more are closed when returned.
constexpr size_t kIdleMultiHandles = 16;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A proxy address curl cannot take fails every request that would go through it.
Status check_proxy_address(std::string_view address) {
  const CURLUcode code = CurlUrl().set(std::string(address), CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (code != CURLUE_OK) return fail(fmt::format("proxy address '{}': {}", address, curl_url_strerror(code)));
  return {};
}

}  // namespace

CurlSession::CurlSession(const HttpClientSettings& settings) : proxy_(settings.proxy) {}

CurlSession::~CurlSession() {
  for (CURLM* multi : idle_multis_) curl_multi_cleanup(multi);
  curl_slist_free_all(routes_);
}

Result<std::unique_ptr<CurlSession>> CurlSession::build(const HttpClientSettings& settings) {
  init_curl_once();
  if (settings.proxy && !settings.proxy->server.empty()) {
    if (auto usable = check_proxy_address(settings.proxy->server); !usable)
      return std::unexpected(usable.error());
  }
  auto session = std::make_unique<CurlSession>(settings);
  for (const auto& [host_port, port] : settings.test.routes) {
    if (host_port.find(':') == std::string::npos) {
      return fail(fmt::format("route '{}' has no port", host_port));
    }
    session->routes_ =
        curl_slist_append(session->routes_, fmt::format("{}:127.0.0.1:{}", host_port, port).c_str());
  }
  auto trust = CurlTrustStore::build(settings.test.extra_ca_pem);
  if (!trust) return std::unexpected(trust.error());
  session->trust_ = std::move(*trust);
  return session;
}

Status CurlSession::configure(CURL* easy, std::string_view url) const {
  curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);  // followed by send, under check_redirect
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(kConnectTimeout).count()));
  // Less than one byte a second over the read time-out fails the request.
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kReadTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(kIdleConnectionAge.count()));
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // An explicit proxy (or none) so that the environment is read only when the
  // client is built, never per request.
  ProxyRoute route;
  if (proxy_) {
    auto chosen = proxy_route_for(*proxy_, url);
    if (!chosen) return std::unexpected(chosen.error());
    // The desktop's answers are first seen here, not when the client is built.
    if (proxy_->desktop && !chosen->server.empty()) {
      if (auto usable = check_proxy_address(chosen->server); !usable) {
        return fail(fmt::format("не удалось подготовить HTTPS-клиент: {}", usable.error()));
      }
    }
    route = std::move(*chosen);
  }
  // curl keeps its own copies of both.
  curl_easy_setopt(easy, CURLOPT_PROXY, route.server.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, route.bypass.c_str());
  if (routes_ != nullptr) curl_easy_setopt(easy, CURLOPT_CONNECT_TO, routes_);
  trust_.configure(easy);
  return {};
}

CURLM* CurlSession::acquire_multi() const {
  {
    std::lock_guard lock(pool_mutex_);
    if (!idle_multis_.empty()) {
      CURLM* multi = idle_multis_.back();
      idle_multis_.pop_back();
      return multi;
    }
  }
  return curl_multi_init();
}

void CurlSession::release_multi(CURLM* multi) const {
  {
    std::lock_guard lock(pool_mutex_);
    if (idle_multis_.size() < kIdleMultiHandles) {
      idle_multis_.push_back(multi);
      return;
    }
  }
  curl_multi_cleanup(multi);
}

}  // namespace zelvik
