#pragma once
#ifdef _WIN32
// The Windows shell on the web view's stand-in runtime, run whole: for the
// tests of the shell and of the program's setup (Windows only).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shell/model/app_context.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/webview_stand_in.hpp"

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

inline const AppContext& stand_in_context() {
  static const AppContext built = build_app_context(kEmbeddedAssets);
  return built;
}

// A shell on the stand-in runtime; `scenario` runs inside its loop once the
// window and its web view exist, and ends by closing the window.
struct StandInRun {
  StandInEnvironment environment;
  Win32ShellHooks hooks;
  std::vector<std::string> opened_outside;
  int exit_code = -1;
  HRESULT failure = S_OK;

  void run(const std::function<void(Win32Shell&, StandInWebView&)>& scenario) {
    // A test may answer the run's events itself (as the program does); else
    // the main window's end ends the run.
    if (!hooks.on_run_event) {
      hooks.on_run_event = [](Win32Shell& shell, const RunEvent& event) {
        if (event.kind == RunEventKind::WindowDestroyed) shell.request_exit(0);
      };
    }
    hooks.open_outside = [this](std::string_view url) { opened_outside.emplace_back(url); };
    hooks.on_webview_failed = [this](Win32Shell&, HRESULT result) { failure = result; };
    hooks.setup = [this, scenario](Win32Shell& shell) {
      if (shell.view()) {
        scenario(shell, environment.controller.view);
      } else {
        ADD_FAILURE() << "no web view, failure " << std::hex << failure;
      }
      DestroyWindow(shell.main_window());
    };
    Win32Shell shell(
        stand_in_context(), hooks,
        [this](const std::wstring& folder, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
          environment.user_data_folder = folder;
          return done->Invoke(S_OK, &environment);
        },
        L"C:\\stand-in-data");
    exit_code = shell.run();
  }
};

}  // namespace zelvik::test
#endif
