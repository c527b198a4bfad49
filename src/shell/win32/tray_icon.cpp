/*
 * Keeps an icon in the taskbar's notification area and turns clicks on it, and choices from its
 * menu, into handler calls. Building makes a hidden window, then the menu, then the icon, whose
 * data names the window that gets its messages. The window holds a pointer back to its object,
 * through which the static procedure finds the handlers. When the taskbar is made anew, the icon
 * is added again from the same stored data. The calls that touch the icon and track the menu go
 * through seams.
 */
#include "shell/win32/tray_icon.hpp"

#include <algorithm>

#include "platform/windows/wide_text.hpp"
#include "shell/model/tray_menu.hpp"
#include "shell/win32/callback_guard.hpp"

namespace zelvik {
namespace {

constexpr wchar_t kWindowClass[] = L"zelvik-launcher-tray";
// The menu's commands.
constexpr UINT kOpenCommand = 1;
constexpr UINT kQuitCommand = 2;

}  // namespace

TrayIcon::Seams TrayIcon::Seams::real() {
  return {[](DWORD message, NOTIFYICONDATAW* data) { return Shell_NotifyIconW(message, data); },
          [](HMENU menu, HWND owner, POINT at) {
            // The menu closes when the player clicks elsewhere only while its
            // window is in front, and the next message ends its loop.
            SetForegroundWindow(owner);
            // TPM_RETURNCMD makes the call answer the chosen command's id, or 0 when the menu
            // closes without a choice, instead of sending WM_COMMAND to the owner.
            const UINT chosen = static_cast<UINT>(
                TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, at.x,
                               at.y, 0, owner, nullptr));
            PostMessageW(owner, WM_NULL, 0, 0);
            return chosen;
          }};
}

std::unique_ptr<TrayIcon> TrayIcon::build(std::string_view tooltip, HICON icon, Handlers handlers,
                                          Seams seams) {
  // Owned from the start, so that each early return below runs the destructor, which removes
  // whatever was made so far.
  std::unique_ptr<TrayIcon> tray(new TrayIcon(std::move(handlers), std::move(seams)));
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW kind{};
  kind.lpfnWndProc = window_procedure;
  kind.hInstance = instance;
  kind.lpszClassName = kWindowClass;
  RegisterClassW(&kind);  // fails harmlessly when registered already
  // A top-level window, never shown: a message-only one would not hear the
  // broadcast of a new taskbar.
  tray->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, tray.get());
  if (!tray->window_) return nullptr;
  // 0 when the registration fails. The window procedure checks for that, because WM_NULL, posted
  // after the menu closes, is message 0 and would pass for a new taskbar.
  tray->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");

  tray->menu_ = CreatePopupMenu();
  if (!tray->menu_ ||
      !AppendMenuW(tray->menu_, MF_STRING, kOpenCommand, platform::windows::widen(kTrayOpenText).c_str()) ||
      !AppendMenuW(tray->menu_, MF_STRING, kQuitCommand, platform::windows::widen(kTrayQuitText).c_str())) {
    return nullptr;
  }

  auto& data = tray->data_;
  data.cbSize = sizeof data;
  data.hWnd = tray->window_;
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_TIP | (icon ? NIF_ICON : 0);
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon = icon;
  const std::wstring tip = platform::windows::widen(tooltip);
  // Copies the terminator too when it fits, and never writes the field's last element: of a
  // 200-character tip, the first 127 characters go into the 128 of szTip.
  std::copy_n(tip.c_str(), std::min(tip.size() + 1, std::size(data.szTip) - 1), data.szTip);
  if (!tray->add()) return nullptr;
  return tray;
}

TrayIcon::~TrayIcon() {
  if (window_) {
    // The shell knows the icon by its window and id, so it is removed while the window still
    // exists.
    seams_.notify(NIM_DELETE, &data_);
    // DestroyWindow sends further messages to the procedure; with the pointer cleared they get the
    // default handling and do not reach an object being destroyed.
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
  if (menu_) DestroyMenu(menu_);
}

bool TrayIcon::add() { return seams_.notify(NIM_ADD, &data_) != FALSE; }

void TrayIcon::open_menu() {
  POINT at{};
  GetCursorPos(&at);
  // The ids start at 1, so the 0 of a menu closed without a choice falls to the default and calls
  // nothing.
  switch (seams_.track_menu(menu_, window_, at)) {
    case kOpenCommand:
      handlers_.on_menu(kTrayOpenId);
      break;
    case kQuitCommand:
      handlers_.on_menu(kTrayQuitId);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK TrayIcon::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The pointer given to CreateWindowExW arrives here; a message handled before it is stored finds
  // null and gets the default answer.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  const auto fallback = [&] { return DefWindowProcW(window, message, wparam, lparam); };
  return guard_callback(
      [&]() -> LRESULT {
        if (tray && message == kCallbackMessage && wparam == kIconId) {
          // The low word of lparam is the mouse message. A double click brings a release, the
          // double click and another release, so on_show may be called three times for it and must
          // bear repeats.
          switch (LOWORD(lparam)) {
            case WM_LBUTTONUP:
            case WM_LBUTTONDBLCLK:
              tray->handlers_.on_show();
              break;
            case WM_RBUTTONUP:
              tray->open_menu();
              break;
            default:  // a press, the middle button, a move: nothing
              break;
          }
          return 0;
        }
        // Explorer restarted: its new taskbar has none of the old icons.
        if (tray && tray->taskbar_created_ != 0 && message == tray->taskbar_created_) {
          tray->add();
          return 0;
        }
        return fallback();
      },
      fallback);
}

}  // namespace zelvik
