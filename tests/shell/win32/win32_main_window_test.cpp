#include "shell/win32/win32_main_window.hpp"

#include <gtest/gtest.h>

#include "support/test_window.hpp"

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
  EXPECT_EQ(gone.is_visible(), std::nullopt);
  EXPECT_EQ(gone.is_minimized(), std::nullopt);
  EXPECT_EQ(gone.is_always_on_top(), std::nullopt);
}

TEST(Win32MainWindow, AnInnerSizeKeepsTheFrameAndAMoveKeepsTheSize) {
  for (DWORD style : {DWORD(WS_OVERLAPPEDWINDOW), DWORD(WS_POPUP | WS_THICKFRAME), DWORD(WS_POPUP)}) {
    SCOPED_TRACE(style);
    test::TestWindow window(style, 1016, 639);
    Win32MainWindow main(window.handle());
    const Size outer = main.outer_size().value();
    const Size inner = main.inner_size().value();
    main.set_inner_size({768, 545});
    EXPECT_EQ(main.inner_size(), (Size{768, 545}));
    EXPECT_EQ(main.outer_size(), (Size{768 + outer.width - inner.width, 545 + outer.height - inner.height}));
    main.set_outer_position({108, 8});
    EXPECT_EQ(main.outer_position(), (Point{108, 8}));
    EXPECT_EQ(main.inner_size(), (Size{768, 545}));
  }
}

TEST(Win32MainWindow, TheFitTakesThePrimaryMonitorOnlyAfterAFailedQueryTheRefitAlsoForNone) {
  const MonitorAreas own{{0, 40, 900, 700}, {0, 0, 900, 740}};
  const MonitorAreas primary{{0, 0, 1920, 1040}, {0, 0, 1920, 1080}};
  struct Case {
    const char* name;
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
