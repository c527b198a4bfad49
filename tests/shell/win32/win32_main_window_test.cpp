/*
 * Exercises the main window's state, size, position and monitor queries, mostly on real windows,
 * and then the start-up fit that relies on them. Monitor answers come through seams where a case
 * needs a certain screen, because the real one cannot be resized. The fit reads the work area,
 * shrinks the inner size if the window is too large and centres it, so the expected numbers follow
 * from the work area, a margin and the frame.
 */
#include "shell/win32/win32_main_window.hpp"

#include <gtest/gtest.h>

#include "shell/model/window_geometry.hpp"
#include "support/webview/test_window.hpp"

namespace zelvik {
namespace {

TEST(Win32MainWindow, ShowsHidesMinimisesRestoresAndTogglesOnTopOnARealWindow) {
  test::TestWindow window;
  Win32MainWindow main(window.handle());
  EXPECT_EQ(main.is_visible(), false);
  main.show();
  EXPECT_EQ(main.is_visible(), true);
  EXPECT_EQ(main.is_minimized(), false);
  main.minimize();
  EXPECT_EQ(main.is_minimized(), true);
  main.unminimize();
  EXPECT_EQ(main.is_minimized(), false);
  // Minimising did not count as hiding: the window is visible again without another show.
  EXPECT_EQ(main.is_visible(), true);
  // Restoring a window that is not minimised leaves it as it is.
  main.unminimize();
  EXPECT_EQ(main.is_visible(), true);
  main.hide();
  EXPECT_EQ(main.is_visible(), false);

  EXPECT_EQ(main.is_always_on_top(), false);
  main.set_always_on_top(true);
  EXPECT_EQ(main.is_always_on_top(), true);
  main.set_always_on_top(false);
  EXPECT_EQ(main.is_always_on_top(), false);

  // A window that is gone answers nothing.
  Win32MainWindow gone(nullptr);
  // No value, rather than false, keeps "no window" apart from "hidden" or "not minimised".
  EXPECT_EQ(gone.is_visible(), std::nullopt);
  EXPECT_EQ(gone.is_minimized(), std::nullopt);
  EXPECT_EQ(gone.is_always_on_top(), std::nullopt);
}

TEST(Win32MainWindow, AnInnerSizeKeepsTheFrameAndAMoveKeepsTheSize) {
  // A full frame, a sizing border without a caption, and no frame at all, where inner and outer
  // size are the same.
  for (DWORD style : {DWORD(WS_OVERLAPPEDWINDOW), DWORD(WS_POPUP | WS_THICKFRAME), DWORD(WS_POPUP)}) {
    SCOPED_TRACE(style);
    test::TestWindow window(style, 1016, 639);
    Win32MainWindow main(window.handle());
    const Size outer = main.outer_size().value();
    const Size inner = main.inner_size().value();
    main.set_inner_size({768, 545});
    EXPECT_EQ(main.inner_size(), (Size{768, 545}));
    // The frame is the difference between outer and inner size measured before the change, and it
    // must be the same afterwards.
    EXPECT_EQ(main.outer_size(), (Size{768 + outer.width - inner.width, 545 + outer.height - inner.height}));
    main.set_outer_position({108, 8});
    EXPECT_EQ(main.outer_position(), (Point{108, 8}));
    EXPECT_EQ(main.inner_size(), (Size{768, 545}));
  }
}

TEST(Win32MainWindow, TheFitTakesThePrimaryMonitorOnlyAfterAFailedQueryTheRefitAlsoForNone) {
  // The two monitors differ in work width (900 and 1920) and in full height (740 and 1080), so the
  // single dimension compared below tells which one answered.
  const MonitorAreas own{{0, 40, 900, 700}, {0, 0, 900, 740}};
  const MonitorAreas primary{{0, 0, 1920, 1040}, {0, 0, 1920, 1080}};
  struct Case {
    const char* name;
    // The first member says whether the query succeeded, the second holds the areas. Success
    // without areas means the window is on no monitor, which is not the same as a failed query.
    MonitorSeams::Answer current;
    std::optional<Rect> work;
    std::optional<Rect> full;
  };
  for (const Case& one : {Case{"on a monitor", {true, own}, own.work, own.full},
                          Case{"on none", {true, std::nullopt}, std::nullopt, primary.full},
                          Case{"the query failed", {false, std::nullopt}, primary.work, primary.full}}) {
    SCOPED_TRACE(one.name);
    Win32MainWindow main(nullptr,
                         {[&](HWND) { return one.current; }, [&] { return std::optional(primary); }});
    const auto work = main.monitor_work_area();
    // A window on no monitor gets no work area, so a fit has nothing to work with, while the full
    // rectangle below falls back to the primary monitor.
    ASSERT_EQ(work.has_value(), one.work.has_value());
    if (work) {
      EXPECT_EQ(work->width, one.work->width);
    }
    const auto full = main.monitor_rect();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->height, one.full->height);
  }
  // The real monitor of a real window under the null driver: the screen.
  test::TestWindow window;
  Win32MainWindow main(window.handle());
  const auto work = main.monitor_work_area();
  ASSERT_TRUE(work);
  EXPECT_GT(work->width, 0u);
  EXPECT_GT(work->height, 0u);
}

}  // namespace
}  // namespace zelvik

namespace zelvik {
namespace {

// The start-up fit on a real frameless window, its monitor's work area from
// the seam (the screen here cannot be made to each case's size).
TEST(Win32MainWindowFit, EachCaseOfTheWorkAreaOnARealWindow) {
  struct Case {
    const char* name;
    DWORD style;
    Size inner;                // the window's inner size before
    std::optional<Rect> work;  // the monitor's work area; none: on no monitor
    std::optional<Size> inner_after;
    std::optional<Point> position_after;  // nothing: not moved
  };
  // The limit is the work area less 16 in each direction. For "too wide", 900 - 16 = 884 cuts the
  // width, and 600 is within 700 - 16 = 684. Centring gives x = (900 - 884) / 2 = 8 and y = 40 +
  // (700 - 600) / 2 = 90. A width of 10 is below the margin, so the result stops at 0 instead of
  // wrapping round. 1016 by 616 leaves exactly 1000 by 600, which counts as fitting, so the window
  // is not moved.
  const Case cases[] = {
      {"fits with room", WS_POPUP, {1000, 600}, Rect{0, 0, 1920, 1040}, std::nullopt, std::nullopt},
      {"fits exactly", WS_POPUP, {1000, 600}, Rect{0, 0, 1016, 616}, std::nullopt, std::nullopt},
      {"too wide", WS_POPUP, {1000, 600}, Rect{0, 40, 900, 700}, Size{884, 600}, Point{8, 90}},
      {"smaller than the margin", WS_POPUP, {1000, 600}, Rect{0, 0, 10, 700}, Size{0, 600}, Point{5, 50}},
      {"on no monitor", WS_POPUP, {1000, 600}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& one : cases) {
    SCOPED_TRACE(one.name);
    test::TestWindow window(one.style, int(one.inner.width), int(one.inner.height));
    // A starting place that no case centres on, so an unmoved window can be told from a centred
    // one.
    SetWindowPos(window.handle(), nullptr, 300, 200, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    MonitorSeams monitors{[&](HWND) {
                            return MonitorSeams::Answer{
                                true,
                                one.work ? std::optional(MonitorAreas{*one.work, *one.work}) : std::nullopt};
                          },
                          [] {
                            return std::optional(MonitorAreas{{0, 0, 1920, 1040}, {0, 0, 1920, 1080}});
                          }};
    Win32MainWindow main(window.handle(), monitors);
    fit_window(main);
    EXPECT_EQ(main.inner_size(), one.inner_after.value_or(one.inner));
    // A case without an expected position must still be at the starting place.
    EXPECT_EQ(main.outer_position(), one.position_after.value_or(Point{300, 200}));
  }
}

// A window with a frame: the frame is kept, the outer size fits the limit.
TEST(Win32MainWindowFit, AFramedWindowShrinksItsInnerSizeAndKeepsItsFrame) {
  test::TestWindow window(WS_OVERLAPPEDWINDOW, 1016, 639);
  Win32MainWindow probe(window.handle());
  // Measured before the fit, since the frame's thickness depends on the system and is worked out
  // from these two sizes.
  const Size outer = probe.outer_size().value();
  const Size inner = probe.inner_size().value();
  const Rect work{100, 0, 800, 600};
  Win32MainWindow main(window.handle(), {[&](HWND) {
                                           return MonitorSeams::Answer{true, MonitorAreas{work, work}};
                                         },
                                         [] { return std::optional<MonitorAreas>(); }});
  fit_window(main);
  const uint32_t frame_w = outer.width - inner.width, frame_h = outer.height - inner.height;
  // The outer limit is 800 - 16 by 600 - 16, and the frame comes off that. A frame 16 wide and 39
  // high, for example, would leave 768 by 545 inside.
  EXPECT_EQ(main.inner_size(), (Size{784 - frame_w, 584 - frame_h}));
  EXPECT_EQ(main.outer_size(), (Size{784, 584}));
  // Half the margin on each side, counted from the work area's own corner: 100 + 8 and 0 + 8.
  EXPECT_EQ(main.outer_position(), (Point{108, 8}));
}

}  // namespace
}  // namespace zelvik
