#pragma once
#include <string>
#include <vector>

namespace zelvik::platform {

// What the desktop's own proxy settings choose for an address (on Linux GIO's
// proxy resolver: GNOME's settings, else libproxy, which also reads KDE's and
// proxy scripts): proxy addresses such as "http://host:3128" or
// "socks://host:1080" in the order to try, "direct://" for no proxy. Empty
// when the resolver gives no answer.
std::vector<std::string> desktop_proxies_for(const std::string& url);

}  // namespace zelvik::platform
