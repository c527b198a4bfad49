/*
 * Keeps at most one window for links and reuses it while it exists. The two globals are set
 * together when the window is built and cleared together when it is destroyed, so a set window
 * implies a usable view.
 */
#include "shell/gtk/external_window.hpp"

#include <webkit2/webkit2.h>

#include <string>

namespace zelvik {
namespace {

GtkWindow* external_window = nullptr;
WebKitWebView* external_view = nullptr;

// Gives the window title. An address that cannot be parsed, or has no host such as about:blank, is
// shown whole.
std::string host_of(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return url;
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : url;
  g_uri_unref(uri);
  return host;
}

}  // namespace

Status open_external_window(std::string_view url_view) {
  const std::string url(url_view);
  if (external_window) {
    webkit_web_view_load_uri(external_view, url.c_str());
    gtk_window_set_title(external_window, host_of(url).c_str());
    // A minimised window is restored first, then raised.
    gtk_window_deiconify(external_window);
    gtk_window_present(external_window);
    return {};
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return fail("Не удалось открыть окно для ссылки.");
  gtk_window_set_title(GTK_WINDOW(window), host_of(url).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 1060, 780);
  // The minimum size also binds the user's resizing, not just the default size above.
  GdkGeometry limits{};
  limits.min_width = 420;
  limits.min_height = 480;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &limits, GDK_HINT_MIN_SIZE);
  // The default web context: it knows nothing of the embedded page or its bridge.
  GtkWidget* view = webkit_web_view_new_with_context(webkit_web_context_get_default());
  gtk_container_add(GTK_CONTAINER(window), view);
  external_window = GTK_WINDOW(window);
  external_view = WEBKIT_WEB_VIEW(view);
  // Closing the window destroys it. Without this reset the next link would use dangling pointers;
  // with it, the next call builds a new window.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                     external_window = nullptr;
                     external_view = nullptr;
                   }),
                   nullptr);
  webkit_web_view_load_uri(external_view, url.c_str());
  gtk_widget_show_all(window);
  return {};
}

}  // namespace zelvik
