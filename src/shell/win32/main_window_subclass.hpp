#pragma once
#include <windows.h>

#include <functional>

namespace zelvik {

// What the window "main" tells of itself through its messages.
struct MainWindowMessages {
  // WM_SIZE: whether the window is now minimised.
  std::function<void(bool minimized)> on_size;
  // WM_SHOWWINDOW: whether the window is being shown (false: hidden).
  std::function<void(bool shown)> on_show;
  // WM_DISPLAYCHANGE or WM_DPICHANGED: the monitors, the resolution or the scaling changed.
  std::function<void()> on_display_change;
  // WM_CLOSE (the title bar's button, Alt+F4, the taskbar, the page's close)
  // or WM_ENDSESSION telling that the session ends: the player's request to
  // end, told before the window's own procedure destroys the window (which
  // can take seconds) or the session's end steps run.
  std::function<void()> on_close;
};

// The subclass id of the window "main": used for this one subclass only.
inline constexpr UINT_PTR kMainWindowSubclassId = 0x7a656c76;  // "zelv"

// Hooks the window with SetWindowSubclass (the fixed id, reference data 0):
// every message goes to the window's own procedure first (DefSubclassProc),
// whose result is the answer; then the ones above are told to `messages`,
// except the close, which is told first.
// Main thread; the window keeps the subclass for its whole life. False when
// the system refused.
bool install_main_window_subclass(HWND window, MainWindowMessages messages);

}  // namespace zelvik
