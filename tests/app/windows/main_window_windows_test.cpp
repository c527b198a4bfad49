#include <gtest/gtest.h>

#include <algorithm>

#include "app/windows/main_window.hpp"
#include "app/windows/setup.hpp"
#include "support/webview/stand_in_shell.hpp"

namespace zelvik {
namespace {

size_t count(const std::vector<std::string>& calls, const std::string& what) {
  return size_t(std::count(calls.begin(), calls.end(), what));
}

// The window "main" of a real shell on the stand-in runtime, hooked as the
// setup step hooks it: real messages to the real window, the stand-in
// controller recording what it was asked.
TEST(WindowsMainWindow, TheWebViewFollowsMinimiseAndRestoreAndABurstOfDisplayChangesRefitsOnce) {
  test::StandInRun run;
  run.run([&](Win32Shell& shell, test::StandInWebView&) {
    auto& calls = run.environment.controller.calls;
    hook_main_window(shell);
    ASSERT_EQ(app_handle_cell.load(), &shell);

    calls.clear();
    ShowWindow(shell.main_window(), SW_MINIMIZE);
    test::pump_messages_until([&] { return count(calls, "put_IsVisible 0") > 0; },
                              "the view hidden with the window");
    // A display change while minimised waits for the restore.
    SendMessageW(shell.main_window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    ShowWindow(shell.main_window(), SW_RESTORE);
    test::pump_messages_until([&] { return count(calls, "put_IsVisible 1") > 0; }, "the view shown again");
    // The refresh's own call (a move of the window tells the view its position too).
    test::pump_messages_until([&] { return count(calls, "get_ParentWindow") > 0; }, "the refit");
    EXPECT_EQ(count(calls, "get_ParentWindow"), 1u);

    // Two changes within the settle time: one refit, one refresh.
    calls.clear();
    const auto started = std::chrono::steady_clock::now();
    SendMessageW(shell.main_window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    RECT suggested{0, 0, 1000, 600};
    SendMessageW(shell.main_window(), WM_DPICHANGED, MAKEWPARAM(96, 96),
                 reinterpret_cast<LPARAM>(&suggested));
    test::pump_messages_until([&] { return count(calls, "get_ParentWindow") > 0; }, "the refit");
    EXPECT_GE(std::chrono::steady_clock::now() - started, kDisplaySettleDelay);
    // A later change is a new burst: its own refresh proves the first ended.
    SendMessageW(shell.main_window(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1920, 1080));
    test::pump_messages_until([&] { return count(calls, "get_ParentWindow") > 1; },
                              "the later burst's refit");
    EXPECT_EQ(count(calls, "get_ParentWindow"), 2u);
    release_main_window();
  });
  EXPECT_EQ(app_handle_cell.load(), nullptr);
}

// Typing reaches the page without a click: the web view gets the keyboard
// focus when the start shows the window, when it is restored, and when the
// tray or a second start brings it back.
TEST(WindowsMainWindow, TheWebViewGetsTheFocusAtTheStartOnRestoreAndWhenBroughtBack) {
  test::StandInRun run;
  run.close_after_show = true;
  size_t before_show = 0;
  run.run([&](Win32Shell& shell, test::StandInWebView&) {
    auto& moves = run.environment.controller.focus_moves;
    hook_main_window(shell);
    ShowWindow(shell.main_window(), SW_SHOWNORMAL);
    ShowWindow(shell.main_window(), SW_MINIMIZE);
    const size_t minimised = moves.size();
    ShowWindow(shell.main_window(), SW_RESTORE);
    EXPECT_TRUE(test::pump_messages_until([&] { return moves.size() > minimised; },
                                          "the focus for the page after the restore"));

    hide_main_window(shell);
    const size_t hidden = moves.size();
    on_second_instance(shell);  // the hand-over's way back, as the tray's
    EXPECT_GT(moves.size(), hidden) << "no focus for the page after the hand-over";
    for (auto reason : moves) EXPECT_EQ(reason, COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    hide_main_window(shell);
    before_show = moves.size();
    release_main_window();
  });
  EXPECT_GT(run.environment.controller.focus_moves.size(), before_show)
      << "no focus for the page at the start";
}

}  // namespace
}  // namespace zelvik
