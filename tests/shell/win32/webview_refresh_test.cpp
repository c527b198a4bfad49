#include "shell/win32/webview_refresh.hpp"

#include <gtest/gtest.h>

#include "support/webview/test_window.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

// The flags of each WM_WINDOWPOSCHANGING the window gets meanwhile.
std::vector<UINT> position_flags;
// A hook procedure takes no context argument, so the flags go into a variable outside the test.
LRESULT CALLBACK watch(int code, WPARAM wparam, LPARAM lparam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lparam);
  if (code == HC_ACTION && message->message == WM_WINDOWPOSCHANGING) {
    position_flags.push_back(reinterpret_cast<const WINDOWPOS*>(message->lParam)->flags);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

TEST(RefreshWebViewController, TheBoundsGivenTheMoveToldTheVisibilityThenTheFrameRecalculated) {
  test::SingleThreadedApartment apartment;  // the main thread's, as the program has it
  test::TestWindow window(WS_OVERLAPPEDWINDOW, 640, 480);
  RECT client{};
  GetClientRect(window.handle(), &client);
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible);
    test::StandInController controller;
    controller.parent = window.handle();
    // Emptied for each pass, or the second would count the first one's message too.
    position_flags.clear();
    // Hooked only around the refresh, so messages from making the window are not counted.
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watch, nullptr, GetCurrentThreadId());
    refresh_webview_controller(&controller, visible, client);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(
        controller.calls,
        (std::vector<std::string>{
            "get_ParentWindow",
            "put_Bounds 0 0 " + std::to_string(client.right) + " " + std::to_string(client.bottom),
            "NotifyParentWindowPositionChanged", std::string("put_IsVisible ") + (visible ? "1" : "0")}));
    ASSERT_EQ(position_flags.size(), 1u);
    const UINT asked = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
    EXPECT_EQ(asked, 0x37u);
    // Masked, so further flags do not fail the test.
    EXPECT_EQ(position_flags[0] & asked, asked);
  }
  // A controller without its window: nothing more is asked of it.
  test::StandInController orphan;
  refresh_webview_controller(&orphan, true, client);
  EXPECT_EQ(orphan.calls, std::vector<std::string>{"get_ParentWindow"});
}

}  // namespace
}  // namespace zelvik
