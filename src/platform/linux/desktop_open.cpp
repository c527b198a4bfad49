/*
 * Hands work to the desktop through GIO: one call launches the default handler for a URI, another
 * turns a path into a URI and asks the file manager over the session bus to show it. GLib reports
 * a failure as an allocated GError, which becomes a plain string here, so callers need not free
 * anything.
 */
#include "platform/desktop_open.hpp"

#include <gio/gio.h>

namespace zelvik::platform {

namespace {

// Takes ownership of the error. The message is copied before the free because it lives inside the
// GError; the fallback serves a null error or one without a message.
std::unexpected<std::string> take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return std::unexpected(std::move(text));
}

}  // namespace

std::expected<void, std::string> open_with_default_handler(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return take_error(error, "no default handler");
}

std::string file_uri(const std::filesystem::path& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    if (error != nullptr) g_error_free(error);
    return "file://" + path.string();
  }
  std::string text(uri);
  g_free(uri);
  return text;
}

std::expected<void, std::string> show_in_file_manager(const std::filesystem::path& item) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) return take_error(error, "no session bus");

  const std::string uri = file_uri(item);
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  // The builder copies the string. Passing the builder to g_variant_new below uses it up, so it
  // needs no clearing.
  g_variant_builder_add(&uris, "s", uri.c_str());
  // 10 s covers a file manager started on demand by the bus.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
      "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
      &error);
  // Released before the reply is checked, so both outcomes drop the reference.
  g_object_unref(bus);
  if (reply == nullptr) return take_error(error, "no file manager");
  g_variant_unref(reply);
  return {};
}

}  // namespace zelvik::platform
