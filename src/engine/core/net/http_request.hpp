#pragma once
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// The last value of a header, matched without regard to case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// One request to send through the shared client. The client adds the user
// agent, the proxy, certificate trust and the redirect rule itself.
struct HttpRequest {
  std::string method = "GET";
  std::string url = {};
  HttpHeaders headers = {};  // extra request headers, such as Range or Authorization
  std::string body = {};     // sent when not empty (or for POST and PUT)
  // The limit for the whole exchange, redirects and body included; without it
  // only the client's connect and read time-outs apply.
  std::optional<std::chrono::milliseconds> timeout = {};
  // When set and raised, the transfer stops within a fraction of a second and
  // fails with a cancelled NetworkError.
  const std::atomic<bool>* cancel = nullptr;
};

}  // namespace zelvik
