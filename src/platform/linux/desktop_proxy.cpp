#include "platform/desktop_proxy.hpp"

#include <gio/gio.h>

namespace zelvik::platform {

std::vector<std::string> desktop_proxies_for(const std::string& url) {
  std::vector<std::string> proxies;
  GError* error = nullptr;
  // The default resolver belongs to GIO and lives as long as the process.
  gchar** found = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (found == nullptr) {
    if (error != nullptr) g_error_free(error);
    return proxies;
  }
  for (gchar** proxy = found; *proxy != nullptr; ++proxy) proxies.emplace_back(*proxy);
  g_strfreev(found);
  return proxies;
}

}  // namespace zelvik::platform
