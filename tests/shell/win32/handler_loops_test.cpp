// The runtime does not support a nested message loop or modal UI inside its
// event and completion handlers. What may run one (a failed start's message
// box, the desktop opening a link or a folder) runs from the loop after the
// handler has returned; the stand-in records each handler's call.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "commands/dispatcher.hpp"
#include "commands/folder_commands.hpp"
#include "engine/core/links/open_external.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/stand_in_shell.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::StandInEnvironment;
using test::StandInRun;
using test::StandInWebView;

constexpr auto kBoxShown = 400ms;

// As MessageBoxW or ShellExecuteEx may: a loop of its own over the thread's
// messages, here until a timer of its own ends it.
void modal_loop(int& ran) {
  ++ran;
  const UINT_PTR timer = SetTimer(nullptr, 0, UINT(kBoxShown.count()), nullptr);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.hwnd == nullptr && message.wParam == timer) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  KillTimer(nullptr, timer);
}

void expect_no_loop_inside_a_handler(const StandInEnvironment& environment) {
  ASSERT_FALSE(environment.handler_runs().empty());
  for (const auto& run : environment.handler_runs()) {
    SCOPED_TRACE(run.handler);
    EXPECT_FALSE(run.message_loop_inside);
    EXPECT_LT(run.inside, kBoxShown);
  }
}

TEST(HandlerLoops, AFailedStepsBoxIsShownFromTheLoopAfterTheHandlerReturned) {
  struct Case {
    const char* name;
    void (*inject)(StandInEnvironment&);
    WebViewStep step;
  };
  const Case cases[] = {
      {"environment", [](StandInEnvironment& e) { e.creation_result = E_FAIL; }, WebViewStep::Environment},
      {"controller", [](StandInEnvironment& e) { e.controller_result = E_FAIL; }, WebViewStep::Controller},
      {"filter", [](StandInEnvironment& e) { e.controller.view.filter_result = E_FAIL; },
       WebViewStep::Filter},
      {"bridge script", [](StandInEnvironment& e) { e.controller.view.script_result = E_FAIL; },
       WebViewStep::Script},
      {"navigation", [](StandInEnvironment& e) { e.controller.view.navigate_result = E_FAIL; },
       WebViewStep::Navigation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRun run;
    c.inject(run.environment);
    int boxes = 0;
    run.hooks.on_webview_failed = [&](Win32Shell& shell, const WebViewFailure& failure) {
      run.failure = failure;
      modal_loop(boxes);
      shell.request_exit(101);
    };
    run.run([](Win32Shell&, StandInWebView&) { ADD_FAILURE() << "the setup ran after a failed step"; });
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(boxes, 1);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->step, c.step);
    expect_no_loop_inside_a_handler(run.environment);
  }
}

// The page's synchronous commands that open a link or a folder, and a web
// link the guard sends outside: the desktop's opening runs from the loop;
// the command's answer is what it was.
TEST(HandlerLoops, OpeningALinkOrAFolderRunsFromTheLoopAndTheCommandsAnswerIsKept) {
  test::IsolatedHome home;  // the folder open_logs makes
  int opened = 0;
  FolderCommandSeams seams = FolderCommandSeams::real();
  seams.desktop = [&opened] {
    DesktopSeams desktop = system_desktop_seams();
    desktop.open_with_default_handler = [&opened](const std::string&) -> Status {
      modal_loop(opened);
      return {};
    };
    desktop.show_in_file_manager = [&opened](const std::filesystem::path&) -> Status {
      modal_loop(opened);
      return {};
    };
    return desktop;
  };
  register_folder_commands(command_dispatcher(), seams);
  struct Case {
    const char* name;
    const char* body;  // a page call, or none for the guarded navigation
  };
  const Case cases[] = {
      {"open link", R"({"cmd":"open_link","args":{"url":"https://zelvikrp.ru/news"}})"},
      {"open folder", R"({"cmd":"open_logs","args":{"launcher":true}})"},
      {"guarded navigation", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    opened = 0;
    StandInRun run;
    run.hooks.invoke = invoke_handler;
    run.hooks.open_outside = [&opened](std::string_view) { modal_loop(opened); };
    run.run([&](Win32Shell&, StandInWebView& view) {
      if (c.body) {
        const auto& answer =
            test::answer_of(view.request("http://zelvik.localhost/__zelvik/invoke", "POST", c.body));
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.body, R"({"ok":null})");
      } else {
        EXPECT_FALSE(view.navigate("https://zelvikrp.ru/news"));
        test::run_queued_jobs();
      }
    });
    EXPECT_EQ(opened, 1);
    expect_no_loop_inside_a_handler(run.environment);
  }
}

}  // namespace
}  // namespace zelvik
