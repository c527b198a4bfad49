#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "engine/core/net/http_client.hpp"

namespace zelvik {

// Where the client cache gets the time and the proxy configuration; tests
// pass a fake clock and a fake proxy source.
struct HttpClientSources {
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
  std::function<SystemProxy()> proxy = [key = std::make_shared<SystemProxyKey>()] { return (*key)(); };
};

// Within this time of the last check the cached client is handed out as it is.
inline constexpr std::chrono::seconds kProxyRecheckInterval{5};

// The cache behind http_client: one client, rebuilt when the proxy
// configuration changes, looked at no more than once per kProxyRecheckInterval.
class HttpClientCache {
 public:
  explicit HttpClientCache(HttpClientSources sources = {});

  // The current client. Never fails: when no client can be built, the result
  // is a stand-in whose requests fail with the network text (it is not kept,
  // so the next call tries again).
  std::shared_ptr<HttpClient> get();

  // Replaces the test-only settings and drops the cached client.
  void set_test_settings(HttpTestSettings settings);

 private:
  std::shared_ptr<HttpClient> build(const SystemProxy& proxy);

  std::mutex mutex_;
  HttpClientSources sources_;
  HttpTestSettings test_;
  std::shared_ptr<HttpClient> client_;
  std::string proxy_key_;
  std::chrono::steady_clock::time_point checked_;
};

// The one HTTPS client of the process. Callers never build their own.
std::shared_ptr<HttpClient> http_client();

// Test-only: routes named hosts to loopback ports and trusts an extra
// certificate authority, for every client http_client hands out from now on.
void set_http_test_settings(HttpTestSettings settings);

}  // namespace zelvik
