/*
 * Asks the session bus whether accessibility is in use and, if not, turns GTK's bridge off through
 * the environment. A missing bus, an error or a time-out all count as "not in use".
 */
#include "shell/gtk/assistive_technology.hpp"

namespace zelvik {
namespace {

// The call blocks the calling thread, so this bounds the delay a silent bus can cause.
constexpr int kAskTimeoutMs = 300;

}  // namespace

bool assistive_technology_active(GDBusConnection* session) {
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "GetAll",
      g_variant_new("(s)", "org.a11y.Status"), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
      kAskTimeoutMs, nullptr, nullptr);
  if (!reply) return false;
  GVariant* properties = g_variant_get_child_value(reply, 0);
  // A lookup leaves its variable untouched when the property is missing or of another type, so
  // both start as FALSE.
  gboolean enabled = FALSE, screen_reader = FALSE;
  g_variant_lookup(properties, "IsEnabled", "b", &enabled);
  g_variant_lookup(properties, "ScreenReaderEnabled", "b", &screen_reader);
  g_variant_unref(properties);
  g_variant_unref(reply);
  return enabled || screen_reader;
}

void load_accessibility_bridge_only_when_needed() {
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  const bool active = session && assistive_technology_active(session);
  if (session) g_object_unref(session);
  // GTK 3's only switch for its bridge; a value the player set is kept.
  if (!active) g_setenv("NO_AT_BRIDGE", "1", FALSE);
}

}  // namespace zelvik
