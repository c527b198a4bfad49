/*
 * Passes a few of one window's messages on to callbacks and returns the window's own answer
 * unchanged. Installing fills a single process-wide slot, which the subclass procedure reads at
 * each message; an empty callback is skipped. A close or a session's end is told before the
 * window's own handling, the rest after it.
 */
#include "shell/win32/main_window_subclass.hpp"

#include <commctrl.h>

#include "shell/win32/callback_guard.hpp"

namespace zelvik {
namespace {

// The one window "main" of the process; main thread only.
MainWindowMessages installed;

LRESULT CALLBACK main_window_subclass_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                           DWORD_PTR) {
  // WM_ENDSESSION with a zero wparam means the session goes on after all, so it is not told.
  if (message == WM_CLOSE || (message == WM_ENDSESSION && wparam)) {
    guard_callback(
        [] {
          if (installed.on_close) installed.on_close();
        },
        [] {});
  }
  // WM_CLOSE may have destroyed the window by the time this returns: what follows uses only the
  // message's values and the callbacks.
  const LRESULT result = DefSubclassProc(window, message, wparam, lparam);
  guard_callback(
      [&] {
        switch (message) {
          case WM_SIZE:
            if (installed.on_size) installed.on_size(wparam == SIZE_MINIMIZED);
            break;
          case WM_SHOWWINDOW:
            if (installed.on_show) installed.on_show(wparam != 0);
            break;
          case WM_DISPLAYCHANGE:
          case WM_DPICHANGED:
            if (installed.on_display_change) installed.on_display_change();
            break;
          default:
            break;
        }
      },
      [] {});
  return result;
}

}  // namespace

bool install_main_window_subclass(HWND window, MainWindowMessages messages) {
  // Stored before the hook goes in, so that the first hooked message already finds the callbacks.
  installed = std::move(messages);
  return SetWindowSubclass(window, main_window_subclass_proc, kMainWindowSubclassId, 0) != FALSE;
}

}  // namespace zelvik
