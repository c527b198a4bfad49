#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// The proxy the shared client goes through: its address and the list of hosts
// that bypass it (comma-separated, as in no_proxy).
struct ProxySettings {
  std::string server;
  std::string bypass;
};

// Where the system proxy configuration comes from besides the proxy variables.
struct ProxySeams {
  // The desktop's answer for one address (platform::desktop_proxies_for).
  std::function<std::vector<std::string>(const std::string& url)> desktop_proxies;

  static ProxySeams real();
};

// Identifies the system proxy configuration, read from the standard proxy
// variables (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; no_proxy,
// NO_PROXY): empty when no proxy is set, otherwise "{server}\n{bypass}".
std::string proxy_key_from_env();

// The same from the desktop's proxy settings, asked about each of the
// launcher's own hosts (the account server first), since a proxy script may
// send some of them direct: the server is the first proxy named, the bypass
// list the hosts the desktop sends direct; empty when every host goes direct.
// A SOCKS proxy leaves name lookups to the proxy, as the desktop's own
// programs do through it.
std::string proxy_key_from_desktop(const ProxySeams& seams = ProxySeams::real());

// The system proxy configuration: the proxy variables when they name a proxy
// (they take precedence), else the desktop's settings.
std::string system_proxy_key(const ProxySeams& seams = ProxySeams::real());

// The proxy a key stands for; nothing for the empty key.
std::optional<ProxySettings> proxy_from_key(std::string_view key);

}  // namespace zelvik
