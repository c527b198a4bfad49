#include "shell/win32/main_window_subclass.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/webview/test_window.hpp"

namespace zelvik {
namespace {

// What the window told, in order.
struct Told {
  std::vector<std::string> all;
  HWND window = nullptr;
  MainWindowMessages messages() {
    return {[this](bool minimized) { all.push_back(minimized ? "size minimised" : "size restored"); },
            [this](bool shown) { all.push_back(shown ? "shown" : "hidden"); },
            [this] { all.push_back("display"); },
            // Whether the window still stood when its close was told.
            [this] { all.push_back(IsWindow(window) ? "close" : "close after the destruction"); }};
  }
};

TEST(MainWindowSubclass, RealMinimiseRestoreHideAndShowAreToldAfterTheWindowsOwnProcedure) {
  test::TestWindow window;
  Told told;
  ASSERT_TRUE(install_main_window_subclass(window.handle(), told.messages()));
  ShowWindow(window.handle(), SW_SHOW);
  ShowWindow(window.handle(), SW_MINIMIZE);
  ShowWindow(window.handle(), SW_RESTORE);
  ShowWindow(window.handle(), SW_HIDE);
  ShowWindow(window.handle(), SW_SHOW);
  // What Windows sends for each: the minimise and the restore each end
  // with their size message; hiding and showing with WM_SHOWWINDOW.
  auto has = [&](const std::string& what) {
    return std::find(told.all.begin(), told.all.end(), what) != told.all.end();
  };
  EXPECT_TRUE(has("size minimised"));
  EXPECT_TRUE(has("size restored"));
  EXPECT_TRUE(has("hidden"));
  EXPECT_EQ(told.all.back(), "shown");
  const auto minimised = std::find(told.all.begin(), told.all.end(), "size minimised");
  EXPECT_NE(std::find(minimised, told.all.end(), "size restored"), told.all.end());

  // The window's own procedure still answers every message.
  SetWindowTextW(window.handle(), L"Зельвик РП");
  wchar_t title[32] = {};
  EXPECT_EQ(SendMessageW(window.handle(), WM_GETTEXT, 32, reinterpret_cast<LPARAM>(title)), 10);
  EXPECT_EQ(std::wstring(title), L"Зельвик РП");
}

TEST(MainWindowSubclass, SizeShowAndEachDisplayOrScalingChangeArriveAsSent) {
  test::TestWindow window;
  Told told;
  ASSERT_TRUE(install_main_window_subclass(window.handle(), told.messages()));
  RECT suggested{0, 0, 800, 600};
  SendMessageW(window.handle(), WM_SIZE, SIZE_MINIMIZED, 0);
  SendMessageW(window.handle(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
  SendMessageW(window.handle(), WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  SendMessageW(window.handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));
  SendMessageW(window.handle(), WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(1920, 1040));
  SendMessageW(window.handle(), WM_SHOWWINDOW, FALSE, 0);
  SendMessageW(window.handle(), WM_SHOWWINDOW, TRUE, 0);
  SendMessageW(window.handle(), WM_MOVE, 0, 0);
  EXPECT_EQ(told.all, (std::vector<std::string>{"size minimised", "display", "display", "size restored",
                                                "size restored", "hidden", "shown"}));
}

}  // namespace
}  // namespace zelvik

namespace zelvik {
namespace {

// The player's close reaches the launcher before the system's own answer to
// it (the window's destruction, which can come seconds later), whether it is
// sent or posted as a click's arrives; so does the news that the session
// ends. The question before it, and a session that goes on, tell nothing.
TEST(MainWindowSubclass, TheCloseIsToldBeforeTheWindowIsDestroyed) {
  const struct {
    const char* what;
    UINT message;
    WPARAM wparam;
    bool posted;
    std::vector<std::string> told;
    bool destroyed;
  } cases[] = {
      {"the close sent", WM_CLOSE, 0, false, {"close"}, true},
      {"the close posted", WM_CLOSE, 0, true, {"close"}, true},
      {"the session ends", WM_ENDSESSION, TRUE, false, {"close"}, false},
      {"the session goes on", WM_ENDSESSION, FALSE, false, {}, false},
      {"the question before the session's end", WM_QUERYENDSESSION, 0, false, {}, false},
  };
  for (const auto& c : cases) {
    test::TestWindow window;
    Told told;
    told.window = window.handle();
    ASSERT_TRUE(install_main_window_subclass(window.handle(), told.messages())) << c.what;
    if (c.posted) {
      ASSERT_TRUE(PostMessageW(window.handle(), c.message, c.wparam, 0)) << c.what;
      MSG message;
      while (IsWindow(window.handle()) && PeekMessageW(&message, window.handle(), 0, 0, PM_REMOVE)) {
        DispatchMessageW(&message);
      }
    } else {
      SendMessageW(window.handle(), c.message, c.wparam, ENDSESSION_LOGOFF);
    }
    EXPECT_EQ(told.all, c.told) << c.what;
    EXPECT_EQ(IsWindow(window.handle()) == FALSE, c.destroyed) << c.what;
  }
}

}  // namespace
}  // namespace zelvik
