#include "shell/win32/frameless_edges.hpp"

#include "shell/win32/dpi_functions.hpp"

namespace zelvik {
namespace {

// Logical pixels: a border thin enough to pass for the page's own edge, and
// corners as long as the system's own frame gives them.
constexpr int kBorder = 4;
constexpr int kCorner = 16;

int scaled(int logical, HWND window) { return MulDiv(logical, int(dpi_for_window(window)), 96); }

}  // namespace

int frameless_border(HWND window) {
  if (!(GetWindowLongPtrW(window, GWL_STYLE) & WS_THICKFRAME) || IsZoomed(window)) return 0;
  return scaled(kBorder, window);
}

RECT frameless_view_bounds(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  const int border = frameless_border(window);
  if (client.right - client.left > 2 * border && client.bottom - client.top > 2 * border) {
    InflateRect(&client, -border, -border);
  }
  return client;
}

LRESULT frameless_hit_test(HWND window, POINT screen) {
  RECT outer{};
  GetWindowRect(window, &outer);
  if (!PtInRect(&outer, screen)) return HTNOWHERE;
  const int border = frameless_border(window);
  if (border == 0) return HTCLIENT;
  const int corner = scaled(kCorner, window);
  const int x = screen.x - outer.left, y = screen.y - outer.top;
  const int width = outer.right - outer.left, height = outer.bottom - outer.top;
  const bool left = x < border, right = x >= width - border;
  const bool top = y < border, bottom = y >= height - border;
  if (!left && !right && !top && !bottom) return HTCLIENT;
  // Along an edge, the last `corner` pixels before a corner resize both ways.
  const bool near_left = x < corner, near_right = x >= width - corner;
  const bool near_top = y < corner, near_bottom = y >= height - corner;
  if ((top && near_left) || (left && near_top)) return HTTOPLEFT;
  if ((top && near_right) || (right && near_top)) return HTTOPRIGHT;
  if ((bottom && near_left) || (left && near_bottom)) return HTBOTTOMLEFT;
  if ((bottom && near_right) || (right && near_bottom)) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  return top ? HTTOP : HTBOTTOM;
}

}  // namespace zelvik
