#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// The proxy the shared client goes through: its address and the list of hosts
// that bypass it (comma-separated, as in no_proxy).
struct ProxySettings {
  std::string server;
  std::string bypass;
};

// Identifies the system proxy configuration, read from the standard proxy
// variables (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; no_proxy,
// NO_PROXY): empty when no proxy is set, otherwise "{server}\n{bypass}".
std::string proxy_key_from_env();

// The proxy a key stands for; nothing for the empty key.
std::optional<ProxySettings> proxy_from_key(std::string_view key);

}  // namespace zelvik
