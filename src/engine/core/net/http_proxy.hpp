#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

class DesktopProxyChoice;

// The proxy the shared client goes through: its address and the list of hosts
// that bypass it (comma-separated, as in no_proxy: each also covers the names
// under it); or, from the desktop's settings, `desktop`, which asks the
// desktop about each host (a proxy script may send "zelvikrp.ru" direct and
// "id.zelvikrp.ru" through a proxy), and `server` and `bypass` stay unused.
struct ProxySettings {
  std::string server;
  std::string bypass;
  std::shared_ptr<DesktopProxyChoice> desktop = {};
};

// Where one request goes: through `server` (empty: direct) unless `bypass`
// covers its host.
struct ProxyRoute {
  std::string server;
  std::string bypass;
};

// The route of a request to `url`. Fails when the desktop cannot say where it
// goes: a request never goes direct in place of a proxy the player may need
// (or one that watches the traffic) without a word.
Result<ProxyRoute> proxy_route_for(const ProxySettings& proxy, std::string_view url);

// Where the system proxy configuration comes from besides the proxy variables.
struct ProxySeams {
  // The desktop's answer for one address (platform::desktop_proxies_for).
  std::function<std::expected<std::vector<std::string>, std::string>(const std::string& url)> desktop_proxies;

  static ProxySeams real();
};

// The desktop's choice for each host a client sends to, asked at the host's
// first request and kept for the life of the client it belongs to: each host
// goes where the first proxy of its own answer says (or direct, also when the
// desktop gives no answer). A SOCKS proxy leaves name lookups to the proxy, as
// the desktop's own programs do through it. A lookup that fails and an answer
// holding a line break are no choice: the request fails with a text, and the
// next one asks again.
class DesktopProxyChoice {
 public:
  explicit DesktopProxyChoice(ProxySeams seams = ProxySeams::real());

  // The proxy for requests to the URL's host, "" for direct.
  Result<std::string> proxy_for(std::string_view url);

  // Asks the desktop again about every host it answered for: whether any
  // answer is another now.
  bool changed() const;

 private:
  Result<std::string> ask(const std::string& origin) const;

  ProxySeams seams_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> answers_;  // by the address asked, "scheme://host[:port]"
};

// Identifies the system proxy configuration, read from the standard proxy
// variables (https_proxy, HTTPS_PROXY, all_proxy, ALL_PROXY; no_proxy,
// NO_PROXY): empty when no proxy is set, otherwise "{server}\n{bypass}".
std::string proxy_key_from_env();

// The system proxy configuration as the client cache sees it: `key` tells
// configurations apart (a new key builds a new client), `settings` is what
// that client is built with (nothing: every request direct).
struct SystemProxy {
  std::string key;
  std::optional<ProxySettings> settings;
};

// The desktop is asked again at most this often whether its answers changed:
// each look asks it about every host asked so far (a lookup each through the
// desktop's proxy module), which would otherwise come with every request made
// more than 5 s after the last one: the presence heartbeat and the status
// poll, idle wake-ups every few seconds.
inline constexpr std::chrono::seconds kDesktopProxyRecheckInterval{60};

// The system proxy configuration: the proxy variables when they name a proxy
// (they take precedence, read at every call), else the desktop's settings,
// one DesktopProxyChoice until, looked at no more than once per
// kDesktopProxyRecheckInterval, it has changed.
class SystemProxyKey {
 public:
  explicit SystemProxyKey(
      ProxySeams seams = ProxySeams::real(),
      std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now);
  SystemProxy operator()();

 private:
  ProxySeams seams_;
  std::function<std::chrono::steady_clock::time_point()> now_;
  std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> asked_;
  std::shared_ptr<DesktopProxyChoice> desktop_;
  uint64_t generation_ = 0;
};

// The proxy a key of the proxy variables stands for; nothing for the empty key.
std::optional<ProxySettings> proxy_from_key(std::string_view key);

}  // namespace zelvik
