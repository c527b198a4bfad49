#include "platform/desktop_proxy.hpp"

namespace zelvik::platform {

// Not yet read on Windows (the Internet Settings in the registry): no answer,
// so the launcher goes by the proxy variables alone.
std::vector<std::string> desktop_proxies_for(const std::string&) { return {}; }

}  // namespace zelvik::platform
