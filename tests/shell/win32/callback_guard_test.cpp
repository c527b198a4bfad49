#include "shell/win32/callback_guard.hpp"

#include <WebView2.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "shell/win32/com_handler.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/tray_icon.hpp"
#include "support/webview/stand_in_shell.hpp"

namespace zelvik {
namespace {

// What reached the program's handler, by message.
struct Recorded {
  std::vector<std::string> messages;
  Recorded() {
    set_callback_failure_handler([this](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const std::exception& thrown) {
        messages.emplace_back(thrown.what());
      }
    });
  }
  ~Recorded() { set_callback_failure_handler({}); }
};

// Neither the runtime nor the system can take a C++ exception through its
// frames: the web view's handlers, the window "main"'s procedure and the
// tray's catch it, hand it on and answer an error; the program goes on.
TEST(CallbackGuard, NoExceptionLeavesAWebViewHandlerOrAWindowProcedure) {
  Recorded recorded;
  using Handler =
      ComHandler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler,
                 ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*>;
  auto* handler = new Handler([](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) -> HRESULT {
    throw std::runtime_error("web view handler");
  });
  EXPECT_EQ(handler->Invoke(nullptr, nullptr), E_FAIL);
  handler->Release();

  // The guard's handler throws on the way out: the navigation it judged
  // stays cancelled, and the window's end still ends the run.
  test::StandInRun run;
  run.hooks.on_run_event = [](Win32Shell& shell, const RunEvent& event) {
    if (event.kind != RunEventKind::WindowDestroyed) return;
    shell.request_exit(0);
    throw std::runtime_error("window procedure");
  };
  run.hooks.open_outside = [](std::string_view) { throw std::runtime_error("navigation guard"); };
  run.run([&](Win32Shell&, test::StandInWebView& view) {
    EXPECT_FALSE(view.navigate("https://zelvikrp.ru/news"));
    test::run_queued_jobs();  // the link goes outside from the loop
  });
  EXPECT_EQ(run.exit_code, 0);

  TrayIcon::Seams seams{[](DWORD, NOTIFYICONDATAW*) { return TRUE; }, [](HMENU, HWND, POINT) { return 0u; }};
  auto tray = TrayIcon::build("Зельвик РП", nullptr,
                              {[] { throw std::runtime_error("tray"); }, [](std::string_view) {}}, seams);
  ASSERT_TRUE(tray);
  SendMessageW(tray->window(), TrayIcon::kCallbackMessage, TrayIcon::kIconId, WM_LBUTTONUP);

  // A main-thread job runs inside the queue's window procedure: the job after
  // a throwing one still runs.
  start_main_thread_queue();
  bool next_ran = false;
  run_on_main([] { throw std::runtime_error("main-thread job"); });
  run_on_main([&] { next_ran = true; });
  test::pump_messages_until([&] { return next_ran; }, "the job after the one that threw");
  EXPECT_EQ(recorded.messages, (std::vector<std::string>{"web view handler", "navigation guard",
                                                         "window procedure", "tray", "main-thread job"}));
}

}  // namespace
}  // namespace zelvik
