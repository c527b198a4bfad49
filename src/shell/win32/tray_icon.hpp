#pragma once
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zelvik {

// The launcher's icon in the notification area (Shell_NotifyIconW), with its
// two-item menu ("tray-open", "tray-quit"). Its messages come to a hidden
// top-level window of its own, which also hears Explorer announce a new
// taskbar ("TaskbarCreated", after Explorer restarted) and then puts the
// icon back. Main thread only.
class TrayIcon {
 public:
  struct Handlers {
    // The left button released over the icon, or a left double click.
    std::function<void()> on_show;
    // An item of the menu, which opens when the right button is released.
    std::function<void(std::string_view item_id)> on_menu;
  };
  struct Seams {
    std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)> notify;
    // Shows the menu at the point and waits for the player: the chosen
    // item's command, 0 for none.
    std::function<UINT(HMENU menu, HWND owner, POINT at)> track_menu;
    static Seams real();
  };

  // Null when the window, the menu or the icon cannot be made (no tray).
  // `icon` may be null (an icon without a picture); the icon is not taken over.
  static std::unique_ptr<TrayIcon> build(std::string_view tooltip, HICON icon, Handlers handlers,
                                         Seams seams = Seams::real());
  ~TrayIcon();
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // The window the icon's messages come to.
  HWND window() const { return window_; }
  // The message the icon's mouse events arrive as (its lParam: the mouse message).
  static constexpr UINT kCallbackMessage = WM_APP + 1;
  // The icon's own number among this program's icons (the icon "main").
  static constexpr UINT kIconId = 1;

 private:
  TrayIcon(Handlers handlers, Seams seams) : handlers_(std::move(handlers)), seams_(std::move(seams)) {}
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  bool add();
  void open_menu();

  Handlers handlers_;
  Seams seams_;
  NOTIFYICONDATAW data_{};
  HWND window_ = nullptr;
  HMENU menu_ = nullptr;
  UINT taskbar_created_ = 0;
};

}  // namespace zelvik
