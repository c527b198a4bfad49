#include "shell/win32/dpi_functions.hpp"

#include <gtest/gtest.h>

#include "support/webview/test_window.hpp"

namespace zelvik {
namespace {

// Each call is found under its own name where the system has it (a name
// spelt wrong would leave the program on the fallback for ever), and nothing
// is found in a module that lacks them.
TEST(DpiFunctions, AreFoundInUser32UnderTheirNames) {
  const DpiFunctions found = DpiFunctions::of(GetModuleHandleW(L"user32.dll"));
  EXPECT_NE(found.set_awareness_context, nullptr);
  EXPECT_NE(found.dpi_for_window, nullptr);
  EXPECT_NE(found.adjust_window_rect_for_dpi, nullptr);
  const DpiFunctions none = DpiFunctions::of(GetModuleHandleW(L"kernel32.dll"));
  EXPECT_EQ(none.set_awareness_context, nullptr);
  EXPECT_EQ(none.dpi_for_window, nullptr);
  EXPECT_EQ(none.adjust_window_rect_for_dpi, nullptr);
}

// On a system without them the window still gets a DPI and an outer size:
// at the system's one DPI the fallback and the newer call agree.
TEST(DpiFunctions, WithoutThemTheOlderCallsGiveTheSameSizes) {
  test::TestWindow window;
  const DpiFunctions newer = DpiFunctions::of(GetModuleHandleW(L"user32.dll"));
  const DpiFunctions older;
  const UINT dpi = dpi_for_window(window.handle(), newer);
  ASSERT_GT(dpi, 0u);
  EXPECT_EQ(dpi_for_window(window.handle(), older), dpi);
  struct Case {
    DWORD style, ex_style;
  };
  for (const Case& c : {Case{WS_OVERLAPPEDWINDOW, 0}, Case{WS_POPUP | WS_THICKFRAME, WS_EX_APPWINDOW}}) {
    RECT by_newer{0, 0, 1060, 780};
    RECT by_older = by_newer;
    ASSERT_TRUE(adjust_window_rect_for_dpi(&by_newer, c.style, FALSE, c.ex_style, dpi, newer));
    ASSERT_TRUE(adjust_window_rect_for_dpi(&by_older, c.style, FALSE, c.ex_style, dpi, older));
    EXPECT_TRUE(EqualRect(&by_newer, &by_older)) << c.style;
    if (c.style == WS_OVERLAPPEDWINDOW) {
      EXPECT_GT(by_older.bottom - by_older.top, 780) << "the frame is added";
    }
  }
}

}  // namespace
}  // namespace zelvik
