/*
 * Finds the per-monitor DPI functions of user32 at run time and falls back to older calls where an
 * export is absent. Each wrapper tests its own pointer, so a system with only some of the exports
 * still uses those it has.
 */
#include "shell/win32/dpi_functions.hpp"

namespace zelvik {

namespace {

// Null when the module or the export is missing. The casts check nothing, so `Function` must match
// the export's real signature.
template <typename Function>
Function look_up(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

DpiFunctions DpiFunctions::of(HMODULE user32) {
  DpiFunctions functions;
  functions.set_awareness_context =
      look_up<decltype(functions.set_awareness_context)>(user32, "SetProcessDpiAwarenessContext");
  functions.dpi_for_window = look_up<decltype(functions.dpi_for_window)>(user32, "GetDpiForWindow");
  functions.adjust_window_rect_for_dpi =
      look_up<decltype(functions.adjust_window_rect_for_dpi)>(user32, "AdjustWindowRectExForDpi");
  return functions;
}

// Looked up once, on the first call, and shared from then on.
const DpiFunctions& dpi_functions() {
  // user32 is imported at once: it is loaded before any of this runs.
  static const DpiFunctions functions = DpiFunctions::of(GetModuleHandleW(L"user32.dll"));
  return functions;
}

void set_per_monitor_dpi_awareness(const DpiFunctions& functions) {
  if (functions.set_awareness_context) {
    // Refused once the manifest has set it: the awareness stays as asked.
    functions.set_awareness_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  } else {
    // The fallback gives the process one system DPI rather than one for each monitor.
    SetProcessDPIAware();
  }
}

UINT dpi_for_window(HWND window, const DpiFunctions& functions) {
  if (functions.dpi_for_window) return functions.dpi_for_window(window);
  HDC screen = GetDC(window);
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen) ReleaseDC(window, screen);
  // 96 when no device context or no usable value was obtained, so callers never get zero from this
  // path.
  return dpi > 0 ? UINT(dpi) : USER_DEFAULT_SCREEN_DPI;
}

BOOL adjust_window_rect_for_dpi(RECT* rect, DWORD style, BOOL menu, DWORD ex_style, UINT dpi,
                                const DpiFunctions& functions) {
  if (functions.adjust_window_rect_for_dpi)
    return functions.adjust_window_rect_for_dpi(rect, style, menu, ex_style, dpi);
  // `dpi` has no effect here.
  return AdjustWindowRectEx(rect, style, menu, ex_style);
}

}  // namespace zelvik
