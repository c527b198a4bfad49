#pragma once
#include <windows.h>

namespace zelvik {

// The per-monitor DPI calls of Windows 10 1703 and later, looked up in
// user32 at run time rather than imported: imported, they would make an
// older Windows refuse the whole program with the system loader's error
// before any of the launcher's own words. Where one is missing, its
// fallback is the older call that does its work at the system's one DPI.
struct DpiFunctions {
  decltype(&SetProcessDpiAwarenessContext) set_awareness_context = nullptr;
  decltype(&GetDpiForWindow) dpi_for_window = nullptr;
  decltype(&AdjustWindowRectExForDpi) adjust_window_rect_for_dpi = nullptr;

  // The three as `user32` has them (each null where it has none).
  static DpiFunctions of(HMODULE user32);
};

// user32's, looked up once.
const DpiFunctions& dpi_functions();

// Drawn sharp at each monitor's own scale (the manifest asks for it first;
// this holds where the manifest was not applied); without the call, aware of
// the system's DPI alone.
void set_per_monitor_dpi_awareness(const DpiFunctions& functions = dpi_functions());

// The window's DPI; without the call, the DPI its screen is drawn at.
UINT dpi_for_window(HWND window, const DpiFunctions& functions = dpi_functions());

// The outer rectangle of a window whose client area is `rect`, at `dpi`;
// without the call, at the system's DPI.
BOOL adjust_window_rect_for_dpi(RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi,
                                const DpiFunctions& functions = dpi_functions());

}  // namespace zelvik
