/*
 * Hands the link to GIO and falls back to open_external_window when GIO reports failure.
 */
#include "shell/link_opener.hpp"

#include <gio/gio.h>

#include <string>

#include "shell/external_window.hpp"

namespace zelvik {

void open_link_outside(std::string_view url_view) {
  // GIO needs a zero-terminated string, which a view does not promise.
  const std::string url(url_view);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return;
  g_clear_error(&error);
  (void)open_external_window(url);
}

}  // namespace zelvik
