#include "shell/gtk/assistive_technology.hpp"

#include <gio/gio.h>

namespace zelvik {
namespace {

constexpr int kAskTimeoutMs = 300;

}  // namespace

bool assistive_technology_active() {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return false;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kAskTimeoutMs, nullptr, nullptr);
  g_object_unref(bus);
  if (!reply) return false;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  gboolean enabled = FALSE, screen_reader = FALSE;
  g_variant_lookup(properties, "IsEnabled", "b", &enabled);
  g_variant_lookup(properties, "ScreenReaderEnabled", "b", &screen_reader);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return enabled || screen_reader;
}

void load_accessibility_bridge_only_when_needed() {
  // GTK 3's only switch for its bridge; a player who set it keeps it.
  if (!assistive_technology_active()) g_setenv("NO_AT_BRIDGE", "1", FALSE);
}

}  // namespace zelvik
