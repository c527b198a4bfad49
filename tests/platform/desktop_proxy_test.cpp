#include "platform/desktop_proxy.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <string>
#include <vector>

namespace zelvik::platform {
namespace {

using Answer = std::expected<std::vector<std::string>, std::string>;

void show(const char* url, const Answer& proxies) {
  std::fprintf(stderr, "%s:", url);
  if (!proxies) std::fprintf(stderr, " failed: %s", proxies.error().c_str());
  for (const auto& proxy : proxies.value_or(std::vector<std::string>{}))
    std::fprintf(stderr, " %s", proxy.c_str());
  std::fprintf(stderr, "\n");
}

// A GNOME desktop whose settings send https through a proxy except for one
// host, kept in GSettings' memory backend. GIO chooses its settings backend
// and its proxy resolver once per process, so this runs in a fresh one.
[[noreturn]] void answer_from_gnome_settings() {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
  GSettings* proxy = g_settings_new("org.gnome.system.proxy");
  g_settings_set_string(proxy, "mode", "manual");
  const char* ignored[] = {"id.zelvikrp.ru", nullptr};
  g_settings_set_strv(proxy, "ignore-hosts", ignored);
  GSettings* https = g_settings_new("org.gnome.system.proxy.https");
  g_settings_set_string(https, "host", "proxy.example");
  g_settings_set_int(https, "port", 3128);
  g_object_unref(https);
  g_object_unref(proxy);

  bool right = false;
  {
    const auto through =
        desktop_proxies_for("https://piston-meta.mojang.com/mc/game/version_manifest_v2.json");
    const auto direct = desktop_proxies_for("https://id.zelvikrp.ru/zelvik/login");
    // A lookup GIO cannot make is a failure, never taken for "direct".
    const auto failed = desktop_proxies_for("not a url");
    show("through", through);
    show("direct", direct);
    show("failed", failed);
    right = through == std::vector<std::string>{"http://proxy.example:3128"} &&
            direct == std::vector<std::string>{"direct://"} && !failed && !failed.error().empty();
  }
  std::exit(right ? 0 : 1);
}

TEST(DesktopProxyDeathTest, FollowsTheDesktopsOwnSettings) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(answer_from_gnome_settings(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvik::platform
