#pragma once
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zelvik::platform {

// What the desktop's own proxy settings choose for an address (on Linux GIO's
// proxy resolver: GNOME's settings, else libproxy, which also reads KDE's and
// proxy scripts; on Windows the user's Internet Settings in the registry:
// ProxyEnable, ProxyServer and the bypass list ProxyOverride): proxy
// addresses such as "http://host:3128" or "socks://host:1080" in the order to
// try, "direct://" for no proxy. Empty when the resolver gives no answer
// (on Windows: no proxy switched on); the resolver's message when its lookup
// fails (a proxy script that cannot be fetched or run, say).
std::expected<std::vector<std::string>, std::string> desktop_proxies_for(const std::string& url);

#ifdef _WIN32
// Tests only: the Internet Settings are read from this key of the current
// user's registry from now on in this process (nothing: the real key again),
// so that a test's proxy never reaches other tests' downloads.
void set_internet_settings_key_for_tests(std::optional<std::string> key);
#endif

}  // namespace zelvik::platform
