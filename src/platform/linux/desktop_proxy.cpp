#include "platform/desktop_proxy.hpp"

#include <gio/gio.h>

#include <mutex>

namespace zelvik::platform {

namespace {

// GIO answers a look-up on a thread of its pool, and GLib ends a pool thread
// idle for 15 s. The launcher asks the desktop once a minute, so every look
// started a new thread, and with it the resolver's first-call costs: some
// 7-9 ms of CPU against 2 ms with the thread still there. An idle thread
// costs nothing; GLib keeps at most two of them.
constexpr guint kPoolThreadIdleMs = 5 * 60 * 1000;

}  // namespace

std::expected<std::vector<std::string>, std::string> desktop_proxies_for(const std::string& url) {
  static std::once_flag pool_kept;
  std::call_once(pool_kept, [] { g_thread_pool_set_max_idle_time(kPoolThreadIdleMs); });
  GError* error = nullptr;
  // The default resolver belongs to GIO and lives as long as the process.
  gchar** found = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (found == nullptr) {
    std::string message = error != nullptr && error->message != nullptr ? error->message : "no answer";
    if (error != nullptr) g_error_free(error);
    return std::unexpected(std::move(message));
  }
  std::vector<std::string> proxies;
  for (gchar** proxy = found; *proxy != nullptr; ++proxy) proxies.emplace_back(*proxy);
  g_strfreev(found);
  return proxies;
}

}  // namespace zelvik::platform
