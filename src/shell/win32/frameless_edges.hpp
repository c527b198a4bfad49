#pragma once
#include <windows.h>

namespace zelvik {

// The resizing edges of a frameless window whose client area a web view
// covers. The web view's own window would take every press at the edges, so
// it is kept a thin border inside the client area, where the host window
// answers the system's hit test with the borders and corners. No border while
// the window is maximised or cannot be resized (no WS_THICKFRAME).

// The border's width in pixels at the window's DPI; 0 when it has none.
int frameless_border(HWND window);

// Where the web view goes: the client area less the border.
RECT frameless_view_bounds(HWND window);

// The answer to WM_NCHITTEST at `screen` (screen coordinates): a border or a
// corner within the border, HTCLIENT inside it, HTNOWHERE outside the window.
LRESULT frameless_hit_test(HWND window, POINT screen);

}  // namespace zelvik
