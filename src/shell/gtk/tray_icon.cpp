/*
 * Builds a tray item with its menu and passes clicks and tray host changes to the caller's
 * handlers. The menu, the indicator and the handlers sit together in one heap-held Parts, whose
 * address goes to the signal callbacks as their data. Building runs from menu to icon file to
 * indicator, and the item is made active last. A failed step returns null, and the destructor then
 * releases whatever was already made.
 */
#include "shell/gtk/tray_icon.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>

#include "engine/core/fs/io_error.hpp"
#include "shell/model/tray_menu.hpp"

namespace zelvik {
namespace {

constexpr const char* kIconName = "zelvik-tray";
constexpr int kIconSide = 32;

// The item names its icon by the full path of a file written to the user's
// runtime folder. Empty when there is no icon or it cannot be written. (A
// theme folder instead trips the library's own fallback icon, which reads
// past the end of the theme's search path when no tray host answers.)
std::string write_icon(const std::string& item_id, std::span<const unsigned char> rgba) {
  // 32 × 32 pixels of four bytes make 4096 bytes; any other length, an empty span included, counts
  // as no icon.
  if (rgba.size() != size_t(kIconSide * kIconSide * 4)) return {};
  const auto folder = std::filesystem::path(g_get_user_runtime_dir()) / item_id / "tray";
  std::error_code error;
  // The error goes unread: without the folder the save below fails and the result is empty.
  std::filesystem::create_directories(folder, error);
  // The pixbuf borrows the caller's pixels without copying them, so it must be gone before this
  // function returns.
  GdkPixbuf* icon = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSide, kIconSide,
                                             kIconSide * 4, nullptr, nullptr);
  const std::string file = path_text(folder / (std::string(kIconName) + ".png"));
  const bool saved = gdk_pixbuf_save(icon, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(icon);
  return saved ? file : std::string();
}

}  // namespace

// Callbacks hold a raw pointer to this, so it must stay at one address until they are disconnected
// or their widgets are destroyed.
struct TrayIcon::Parts {
  Handlers handlers;
  GtkWidget* menu = nullptr;
  AppIndicator* indicator = nullptr;
};

std::unique_ptr<TrayIcon> TrayIcon::build(const std::string& item_id, const std::string& title,
                                          std::span<const unsigned char> icon_rgba, Handlers handlers) {
  std::unique_ptr<TrayIcon> tray(new TrayIcon());
  tray->parts_ = std::make_unique<Parts>();
  Parts& parts = *tray->parts_;
  parts.handlers = std::move(handlers);
  parts.menu = gtk_menu_new();
  if (!parts.menu) return nullptr;
  // A new menu carries a floating reference; sinking it makes this object an owner, matched by the
  // unref in the destructor.
  g_object_ref_sink(parts.menu);
  GtkWidget* open_item = nullptr;
  for (auto [id, text] : {std::pair{kTrayOpenId, kTrayOpenText}, std::pair{kTrayQuitId, kTrayQuitText}}) {
    GtkWidget* item = gtk_menu_item_new_with_label(text);
    if (!item) return nullptr;
    // Only the pointer is stored, and the callback reads it back as a C string: the id's text must
    // be zero-terminated and outlive the menu.
    g_object_set_data(G_OBJECT(item), "zelvik-item-id", const_cast<char*>(id.data()));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                       const auto* id =
                           static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), "zelvik-item-id"));
                       auto& handlers = static_cast<Parts*>(data)->handlers;
                       if (handlers.on_menu) handlers.on_menu(id);
                     }),
                     &parts);
    gtk_menu_shell_append(GTK_MENU_SHELL(parts.menu), item);
    // Keeps the first item, the open one, as the target of the middle click.
    if (!open_item) open_item = item;
  }
  gtk_widget_show_all(parts.menu);

  const std::string icon_file = write_icon(item_id, icon_rgba);
  parts.indicator =
      app_indicator_new(item_id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!parts.indicator) return nullptr;
  app_indicator_set_title(parts.indicator, title.c_str());
  app_indicator_set_menu(parts.indicator, GTK_MENU(parts.menu));
  app_indicator_set_secondary_activate_target(parts.indicator, open_item);
  // Connected before the item turns active, so that a host taking it then is already reported.
  g_signal_connect(parts.indicator, "connection-changed",
                   G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer data) {
                     auto& handlers = static_cast<Parts*>(data)->handlers;
                     if (handlers.on_connection) handlers.on_connection(connected != FALSE);
                   }),
                   &parts);
  app_indicator_set_status(parts.indicator, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

TrayIcon::~TrayIcon() {
  if (!parts_) return;
  if (parts_->indicator) {
    // Goes first, since the indicator may outlive this reference while its callback points into
    // Parts.
    g_signal_handlers_disconnect_by_data(parts_->indicator, parts_.get());
    g_object_unref(parts_->indicator);
  }
  if (parts_->menu) {
    // Destroying takes the menu's items and their callbacks down; the unref then gives back the
    // sunk reference.
    gtk_widget_destroy(parts_->menu);
    g_object_unref(parts_->menu);
  }
}

}  // namespace zelvik
