#include "shell/win32/frameless_edges.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "support/webview/stand_in_shell.hpp"

namespace zelvik {
namespace {

using test::StandInRun;
using test::StandInWebView;

LRESULT hit_at(HWND window, POINT screen) {
  return SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
}

// The steps of a drag, taken one per timer tick from inside the system's
// size loop: each moves the cursor and posts the move (the loop reads the
// cursor's place from the message), the last releases the button.
std::vector<POINT> drag_steps;
size_t drag_step = 0;
void CALLBACK next_drag_step(HWND, UINT, UINT_PTR, DWORD) {
  if (drag_step < drag_steps.size()) {
    SetCursorPos(drag_steps[drag_step].x, drag_steps[drag_step].y);
    PostMessageW(GetCapture(), WM_MOUSEMOVE, 0, 0);
  } else if (drag_step == drag_steps.size()) {
    PostMessageW(GetCapture(), WM_LBUTTONUP, 0, 0);
  }
  ++drag_step;
}

// A press where the hit test says, then a drag by `by`, as the player does it:
// the press comes through the queue with the cursor's place (the system's
// size loop starts from there) and the loop returns once the button is up.
SIZE drag_edge(HWND window, POINT from, POINT by) {
  const LRESULT hit = hit_at(window, from);
  SetCursorPos(from.x, from.y);
  drag_steps = {{from.x + by.x / 2, from.y + by.y / 2}, {from.x + by.x, from.y + by.y}};
  drag_step = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 20, next_drag_step);
  PostMessageW(window, WM_NCLBUTTONDOWN, WPARAM(hit), MAKELPARAM(from.x, from.y));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  MSG message;
  while (drag_step <= drag_steps.size() && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  }
  KillTimer(nullptr, timer);
  EXPECT_GT(drag_step, drag_steps.size()) << "the drag did not end within 10 s";
  RECT outer{};
  GetWindowRect(window, &outer);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

// The frameless window "main" answers the system's hit test with its borders
// and corners in a thin strip the web view leaves free, the page everywhere
// else; a press and drag at the corner resizes it through the system's own
// loop, never below the minimum; maximised it has no border.
TEST(FramelessEdges, TheBordersAndCornersResizeTheWindowAndTheViewLeavesThemFree) {
  StandInRun run;
  run.run([&](Win32Shell& shell, StandInWebView&) {
    HWND window = shell.main_window();
    ShowWindow(window, SW_SHOWNORMAL);
    const UINT dpi = GetDpiForWindow(window);
    const int border = frameless_border(window);
    EXPECT_EQ(border, MulDiv(4, int(dpi), 96));
    RECT client{};
    GetClientRect(window, &client);
    const RECT& bounds = run.environment.controller.bounds;
    EXPECT_EQ(bounds.left, border);
    EXPECT_EQ(bounds.top, border);
    EXPECT_EQ(bounds.right, client.right - border);
    EXPECT_EQ(bounds.bottom, client.bottom - border);

    RECT outer{};
    GetWindowRect(window, &outer);
    const LONG mid_x = (outer.left + outer.right) / 2, mid_y = (outer.top + outer.bottom) / 2;
    const LONG right = outer.right - 1, bottom = outer.bottom - 1;
    struct Case {
      POINT at;
      LRESULT hit;
    };
    for (const Case& c : std::vector<Case>{
             {{outer.left, mid_y}, HTLEFT},
             {{right, mid_y}, HTRIGHT},
             {{mid_x, outer.top}, HTTOP},
             {{mid_x, bottom}, HTBOTTOM},
             {{outer.left, outer.top}, HTTOPLEFT},
             {{right, outer.top}, HTTOPRIGHT},
             {{outer.left, bottom}, HTBOTTOMLEFT},
             {{right, bottom}, HTBOTTOMRIGHT},
             // Along an edge near a corner: both ways, as the system's frame does.
             {{right - MulDiv(10, int(dpi), 96), bottom}, HTBOTTOMRIGHT},
             {{outer.left, outer.top + MulDiv(10, int(dpi), 96)}, HTTOPLEFT},
             // Just inside the border: the page's own (its drag regions included).
             {{outer.left + border, mid_y}, HTCLIENT},
             {{mid_x, outer.top + border}, HTCLIENT},
             {{mid_x, mid_y}, HTCLIENT},
             {{outer.right + 5, mid_y}, HTNOWHERE},
         }) {
      EXPECT_EQ(hit_at(window, c.at), c.hit) << c.at.x - outer.left << "," << c.at.y - outer.top;
    }

    // Larger by a drag at the corner, the view following.
    const SIZE before{outer.right - outer.left, outer.bottom - outer.top};
    const SIZE larger = drag_edge(window, {right, bottom}, {40, 30});
    EXPECT_EQ(larger.cx, before.cx + 40);
    EXPECT_EQ(larger.cy, before.cy + 30);
    GetClientRect(window, &client);
    EXPECT_EQ(bounds.right, client.right - border);
    EXPECT_EQ(bounds.bottom, client.bottom - border);

    // Dragged far inwards: held at the minimum.
    GetWindowRect(window, &outer);
    const SIZE least = drag_edge(window, {outer.right - 1, outer.bottom - 1}, {-2000, -2000});
    EXPECT_EQ(least.cx, LONG(std::lround(760 * dpi / 96.0)));
    EXPECT_EQ(least.cy, LONG(std::lround(440 * dpi / 96.0)));

    // Maximised: no border, the view fills the window, every point is the page's.
    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_EQ(frameless_border(window), 0);
    GetClientRect(window, &client);
    EXPECT_TRUE(EqualRect(&bounds, &client));
    GetWindowRect(window, &outer);
    EXPECT_EQ(hit_at(window, {outer.left, outer.top}), HTCLIENT);
  });
}

}  // namespace
}  // namespace zelvik
