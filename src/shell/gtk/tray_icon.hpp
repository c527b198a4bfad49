#pragma once
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zelvik {

// The launcher's tray icon: a StatusNotifier item with the two-item menu
// ("tray-open", "tray-quit"). It is shown only while a tray host on the
// session bus takes it; `on_connection` tells each change. The item has no
// left-click action and no tooltip of its own (the protocol's library offers
// neither): a host opens the menu on a click, and the middle click opens the
// launcher. Main thread only.
class TrayIcon {
 public:
  struct Handlers {
    std::function<void(std::string_view item_id)> on_menu;
    std::function<void(bool connected)> on_connection;
  };

  // Null when the menu or the item cannot be built. `icon_rgba` is a 32 × 32
  // RGBA image, or empty for none.
  static std::unique_ptr<TrayIcon> build(const std::string& item_id, const std::string& title,
                                         std::span<const unsigned char> icon_rgba, Handlers handlers);
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

 private:
  TrayIcon() = default;
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace zelvik
