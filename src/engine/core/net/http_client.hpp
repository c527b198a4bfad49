#pragma once
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/version.hpp"
#include "engine/core/net/http_proxy.hpp"
#include "engine/core/net/http_request.hpp"
#include "engine/core/net/http_response.hpp"
#include "engine/core/net/network_error.hpp"

namespace zelvik {

class CurlSession;

inline constexpr std::string_view kUserAgent = "ZelvikRPLauncher/" ZELVIK_VERSION;
inline constexpr std::chrono::seconds kConnectTimeout{15};
// Waiting longer than this for the next part of an answer fails the request.
inline constexpr std::chrono::seconds kReadTimeout{60};
// Pooled connections idle for longer are not used again.
inline constexpr std::chrono::seconds kIdleConnectionAge{90};

// Test-only settings of the HTTP layer, set through set_http_test_settings by
// tests alone; the product never sets them and reads no configuration.
struct HttpTestSettings {
  // "host:port" → a port on 127.0.0.1 where that host's fixture server listens.
  // Names and certificate checks stay those of the URL.
  std::map<std::string, uint16_t> routes;
  // PEM certificates trusted in addition to the system's authorities.
  std::string extra_ca_pem;
};

// What a client was built with; fixed for its lifetime.
struct HttpClientSettings {
  // Also trust the system certificate store. On Linux the system CA bundle is
  // the one store and is always trusted, so the flag changes nothing.
  bool system_store = true;
  std::optional<ProxySettings> proxy;
  HttpTestSettings test;
};

// The HTTPS client the whole process shares (through http_client). It keeps a
// pool of connections; any thread may send through it at once.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and waits for the answer's status and headers.
  // Redirects (301, 302, 303, 307, 308) are followed here, each one passing
  // check_redirect; a refused one fails with the Russian cause innermost.
  NetworkResult<HttpResponse> send(HttpRequest request) const;

  const HttpClientSettings& settings() const { return settings_; }
  // False for the stand-in made when no client could be built: every request
  // through it fails with a network error.
  bool usable() const { return !unusable_reason_; }

  // A client whose every request fails with the given cause.
  static std::shared_ptr<HttpClient> unusable(std::string reason);
  // That cause; nothing for a usable client.
  const std::optional<std::string>& unusable_reason() const { return unusable_reason_; }

  // The library side of the client, for the exchanges in net/detail.
  const CurlSession& session() const { return *session_; }

 private:
  friend Result<std::shared_ptr<HttpClient>> build_http_client(bool, std::optional<ProxySettings>,
                                                               HttpTestSettings);
  HttpClient(HttpClientSettings settings, std::unique_ptr<CurlSession> session);

  HttpClientSettings settings_;
  std::optional<std::string> unusable_reason_;
  std::unique_ptr<CurlSession> session_;
};

// A client with the fixed settings (user agent, redirect rule, time-outs,
// HTTP/2 by ALPN), the given proxy and test settings; or the build error.
Result<std::shared_ptr<HttpClient>> build_http_client(bool system_store,
                                                      std::optional<ProxySettings> proxy = {},
                                                      HttpTestSettings test = {});

}  // namespace zelvik
