#pragma once
#ifdef _WIN32
// The Windows shell on the web view's stand-in runtime, run whole: for the
// tests of the shell and of the program's setup (Windows only).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/model/app_context.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik::test {

// Waits for the shell's answer to a request, running the thread's messages;
// an answer of status 0, with the test failed, when none came within `limit`.
inline const StandInResponse& answer_of(StandInResourceArgs& args,
                                        std::chrono::milliseconds limit = std::chrono::seconds(120)) {
  static const StandInResponse none{};
  pump_messages_until(
      [&] { return args.response != nullptr && (!args.deferred || args.deferral.completed_as); },
      "answer to " + args.request.method + " " + args.request.uri + " " + args.request.body, limit);
  return args.response != nullptr ? *args.response : none;
}

// Runs the thread's messages until every job queued for the loop so far has run.
inline void run_queued_jobs() {
  bool ran = false;
  run_on_main([&ran] { ran = true; });
  pump_messages_until([&ran] { return ran; }, "the jobs queued for the loop");
}

inline const AppContext& stand_in_context() {
  static const AppContext built = build_app_context(kEmbeddedAssets);
  return built;
}

// A shell on the stand-in runtime; `scenario` runs inside its loop once the
// window and its web view exist and the view shows the page, and ends by
// closing the window. The thread is a single-threaded apartment meanwhile,
// as the program's main thread is.
struct StandInRun {
  StandInEnvironment environment;
  Win32ShellHooks hooks;
  std::vector<std::string> opened_outside;
  int exit_code = -1;
  std::optional<WebViewFailure> failure;
  // The window closes from the loop, after the start has shown it, instead
  // of at the scenario's end.
  bool close_after_show = false;
  // The shell is given no environment factory (no loader).
  bool without_environment = false;

  void run(const std::function<void(Win32Shell&, StandInWebView&)>& scenario) {
    // A test may answer the run's events itself (as the program does); else
    // the main window's end ends the run.
    if (!hooks.on_run_event) {
      hooks.on_run_event = [](Win32Shell& shell, const RunEvent& event) {
        if (event.kind == RunEventKind::WindowDestroyed) shell.request_exit(0);
      };
    }
    if (!hooks.open_outside)
      hooks.open_outside = [this](std::string_view url) { opened_outside.emplace_back(url); };
    if (!hooks.on_webview_failed) {
      hooks.on_webview_failed = [this](Win32Shell& shell, const WebViewFailure& failed) {
        failure = failed;
        shell.request_exit(101);
      };
    }
    hooks.setup = [this, scenario](Win32Shell& shell) {
      auto& view = environment.current().view;
      if (!shell.view()) {
        ADD_FAILURE() << "the setup ran without a web view";
      } else if (pump_messages_until([&] { return !view.source.empty(); }, "the web view's page")) {
        scenario(shell, view);
      }
      if (close_after_show) {
        run_on_main([&shell] {
          if (shell.main_window()) DestroyWindow(shell.main_window());
        });
      } else if (shell.main_window()) {
        DestroyWindow(shell.main_window());
      }
    };
    SingleThreadedApartment apartment;
    Win32Shell shell(stand_in_context(), hooks,
                     without_environment ? EnvironmentFactory{} : environment.factory(),
                     L"C:\\stand-in-data");
    exit_code = shell.run();
  }
};

}  // namespace zelvik::test
#endif
