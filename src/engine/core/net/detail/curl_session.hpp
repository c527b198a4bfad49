#pragma once
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/net/detail/curl_trust_store.hpp"
#include "engine/core/net/http_client.hpp"

namespace zelvik {

// The curl side of one HttpClient: the fixed options every exchange gets, the
// test routes and the trusted authorities, and the pool of idle multi
// handles (each with its own cache of open connections).
class CurlSession {
 public:
  // Checks the proxy address, the test routes and the extra authorities.
  static Result<std::unique_ptr<CurlSession>> build(const HttpClientSettings& settings);
  // A session with the settings as they are, for the stand-in client.
  explicit CurlSession(const HttpClientSettings& settings);
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  // Applies the client settings to one exchange with `url`: the fixed ones,
  // and the proxy chosen for its host; fails when no proxy can be chosen
  // (the exchange is then not started).
  Status configure(CURL* easy, std::string_view url) const;
  CURLM* acquire_multi() const;
  void release_multi(CURLM* multi) const;

 private:
  std::optional<ProxySettings> proxy_;
  curl_slist* routes_ = nullptr;
  CurlTrustStore trust_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<CURLM*> idle_multis_;
};

}  // namespace zelvik
