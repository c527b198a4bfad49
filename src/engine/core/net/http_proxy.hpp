#pragma once
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik {

// The proxy the shared client goes through: its address and the list of hosts
// that bypass it (comma-separated, as in no_proxy: each also covers the names
// under it); and, from the desktop's settings, the hosts whose own answer was
// another: each with its proxy, empty for a direct connection, matched
// exactly (a proxy script may send "zelvikrp.ru" direct and
// "id.zelvikrp.ru" through a proxy).
struct ProxySettings {
  std::string server;
  std::string bypass;
  std::vector<std::pair<std::string, std::string>> hosts = {};
};

// The proxy `hosts` chose for a request to `host` (empty: direct); nothing
// for a host not among them, which takes `server` unless `bypass` covers it.
std::optional<std::string> proxy_chosen_for(const ProxySettings& proxy, std::string_view host);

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
// launcher's own hosts (the account server first), since a proxy script or
// the bypass list may treat them differently: each host goes where the first
// proxy of its own answer says (or direct); the server, for any other host,
// is the first proxy named for any of them; empty when every host goes
// direct. "{server}\n\n" then a line "{host}={proxy}" for each host whose
// choice is not the server. A SOCKS proxy leaves name lookups to the proxy,
// as the desktop's own programs do through it.
std::string proxy_key_from_desktop(const ProxySeams& seams = ProxySeams::real());

// The system proxy configuration: the proxy variables when they name a proxy
// (they take precedence), else the desktop's settings.
std::string system_proxy_key(const ProxySeams& seams = ProxySeams::real());

// The desktop is asked again at most this often: each look asks it about
// every one of the launcher's hosts (a lookup each through the desktop's proxy
// module), which would otherwise come with every request made more than 5 s
// after the last one: the presence heartbeat and the status poll, idle
// wake-ups every few seconds.
inline constexpr std::chrono::seconds kDesktopProxyRecheckInterval{60};

// system_proxy_key with the desktop's part kept for
// kDesktopProxyRecheckInterval; the proxy variables are read at every call.
class SystemProxyKey {
 public:
  explicit SystemProxyKey(
      ProxySeams seams = ProxySeams::real(),
      std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);
  std::string operator()();

 private:
  ProxySeams seams_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> asked_;
  std::string desktop_key_;
};

// The proxy a key stands for; nothing for the empty key.
std::optional<ProxySettings> proxy_from_key(std::string_view key);

}  // namespace zelvik
