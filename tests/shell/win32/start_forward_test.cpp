// A second start while the first is still starting: the player sees the
// first's failed-start box in front, not behind another program's window
// (the real MessageBoxW, its own modal loop running the main-thread queue).
#include <gtest/gtest.h>

#include "shell/win32/main_thread.hpp"
#include "shell/win32/missing_runtime.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/webview/test_window.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

// The failed-start box: a message box of the main thread.
HWND this_threads_box() { return test::thread_window(L"#32770", true); }

struct Seen {
  HWND other = nullptr;
  bool other_in_front = false;
  bool box_in_front = false;
  int waits = 0;
};

// Runs inside the box's loop: another window takes the front, then the
// second start's hand-over brings the box forward; the box is answered.
void hand_over_during_the_box(Seen& seen) {
  HWND box = this_threads_box();
  if (!box) {
    // Not up yet: the job waits for the box's loop once more.
    if (++seen.waits < 1000) run_on_main([&seen] { hand_over_during_the_box(seen); });
    return;
  }
  SetForegroundWindow(seen.other);
  seen.other_in_front = GetForegroundWindow() == seen.other;
  Win32Shell::bring_start_forward();
  seen.box_in_front = GetForegroundWindow() == box;
  PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST(StartForward, ASecondStartBringsTheFailedStartsBoxToTheFront) {
  test::SingleThreadedApartment apartment;
  start_main_thread_queue();
  Seen seen;
  seen.other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300,
                               200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(seen.other, nullptr);
  run_on_main([&seen] { hand_over_during_the_box(seen); });
  MissingRuntimeSeams::real().show("Не удалось запустить Зельвик РП: проверка.");
  DestroyWindow(seen.other);
  ASSERT_TRUE(seen.other_in_front) << "the other window never took the front (waited " << seen.waits << ")";
  EXPECT_TRUE(seen.box_in_front);
}

}  // namespace
}  // namespace zelvik
