// The runtime's process failures as it reports them: an unresponsive
// renderer is reported again and again, also on a machine that is only
// busy; a browser may end more than once in a long evening; and the window
// "external" has a view of its own that fails on its own.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "engine/core/links/open_external.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/stand_in_shell.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using test::StandInRun;
using test::StandInWebView;

// The shell's clock, moved by the test.
struct TestClock {
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  void install(Win32ShellTiming& timing) {
    timing.now = [this] { return now; };
  }
};

TEST(BrowserFailures, AnUnresponsiveRendererIsReloadedOnlyOnceItStayedSo) {
  struct Case {
    const char* name;
    std::vector<std::chrono::seconds> reports;  // each one's time after the first
    int reloads;
  };
  const Case cases[] = {
      {"two reports of a busy moment", {0s, 5s}, 0},
      {"the third report", {0s, 5s, 10s}, 1},
      {"two reports the limit apart", {0s, 15s}, 1},
      {"two hangs far apart", {0s, 5s, 40s, 45s}, 0},
      {"a hang that goes on after its reload", {0s, 5s, 10s, 15s, 20s, 25s}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedHome home;  // the log lines' data folder
    TestClock clock;
    StandInRun run;
    clock.install(run.hooks.timing);
    run.run([&](Win32Shell&, StandInWebView& view) {
      const auto first = clock.now;
      for (auto at : c.reports) {
        clock.now = first + at;
        view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
      }
      EXPECT_EQ(view.reloads, c.reloads);
    });
    EXPECT_FALSE(run.failure);
  }
}

// The one re-creation after a browser exit is earned again by a view that
// has run for a while; a browser that ends again soon ends the launcher.
TEST(BrowserFailures, ASecondBrowserExitAfterTheViewHasRunIsRecreatedAgainAndOneSoonAfterEndsTheStart) {
  struct Case {
    const char* name;
    std::chrono::seconds ran;  // how long the re-created view showed its page
    bool recreated_again;
  };
  const Case cases[] = {
      {"soon after", 5s, false},
      {"after an evening", 3h, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedHome home;
    TestClock clock;
    StandInRun run;
    clock.install(run.hooks.timing);
    run.run([&](Win32Shell& shell, StandInWebView& view) {
      auto& environment = run.environment;
      view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      ASSERT_TRUE(test::pump_messages_until(
          [&] {
            return environment.more_controllers.size() == 1 && !environment.current().view.source.empty();
          },
          "the view made again"));
      clock.now += c.ran;
      environment.current().view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
      if (c.recreated_again) {
        ASSERT_TRUE(test::pump_messages_until(
            [&] {
              return environment.more_controllers.size() == 2 && !environment.current().view.source.empty();
            },
            "the view made a second time"));
        EXPECT_EQ(shell.controller(), &environment.current());
        EXPECT_FALSE(run.failure);
      } else {
        ASSERT_TRUE(test::pump_messages_until([&] { return run.failure.has_value(); }, "the failed start"));
        EXPECT_EQ(run.failure->step, WebViewStep::BrowserProcess);
        EXPECT_EQ(environment.more_controllers.size(), 1u);
      }
    });
    EXPECT_EQ(run.exit_code, c.recreated_again ? 0 : 101);
  }
}

// The window "external" is a plain view of the same runtime, set up as the
// main one is: no developer tools or context menu, a page's new window goes
// outside, and its process's end closes it.
TEST(BrowserFailures, TheExternalWindowsViewHasTheMainViewsSettingsSendsNewWindowsOutsideAndClosesOnItsEnd) {
  struct Case {
    const char* name;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    bool closes;
  };
  const Case cases[] = {
      {"its page's process ends", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, true},
      {"the browser ends", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, true},
      {"a helper process ends", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::IsolatedHome home;
    StandInRun run;
    run.run([&](Win32Shell& shell, StandInWebView&) {
      ASSERT_TRUE(shell.open_external_window(*parse_link("https://zelvikrp.ru/rules")));
      auto& more = run.environment.more_controllers;
      ASSERT_TRUE(
          test::pump_messages_until([&] { return !more.empty() && !more.front().view.source.empty(); },
                                    "the link in the window \"external\""));
      auto& external = more.front().view;
      EXPECT_EQ(external.settings.values,
                (std::map<std::string, bool>{
                    {"context_menu", false}, {"dev_tools", false}, {"status_bar", false}, {"zoom", false}}));
      EXPECT_TRUE(external.open_window("https://zelvikrp.ru/forum").handled);
      EXPECT_TRUE(external.open_window("javascript:alert(1)").handled);
      test::run_queued_jobs();
      EXPECT_EQ(run.opened_outside, std::vector<std::string>{"https://zelvikrp.ru/forum"});

      HWND window = shell.external_window();
      external.fail_process(c.kind);
      test::run_queued_jobs();
      if (c.closes) {
        ASSERT_TRUE(test::pump_messages_until([&] { return !IsWindow(window); }, "the window closed"));
        EXPECT_EQ(shell.external_window(), nullptr);
        EXPECT_TRUE(more.front().closed);
        EXPECT_EQ(external.on_process_failed, nullptr);  // nothing left subscribed
        EXPECT_EQ(external.on_new_window, nullptr);
      } else {
        EXPECT_TRUE(IsWindow(window));
        DestroyWindow(window);
      }
    });
    EXPECT_FALSE(run.failure);
  }
}

// The runtime places its popups and its accessibility tree from the parent
// window's position: a move of either window is told to its view.
TEST(BrowserFailures, AMoveOfTheWindowIsToldToItsView) {
  StandInRun run;
  run.run([&](Win32Shell& shell, StandInWebView&) {
    auto& calls = run.environment.controller.calls;
    calls.clear();
    SetWindowPos(shell.main_window(), nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(calls, std::vector<std::string>{"NotifyParentWindowPositionChanged"});

    ASSERT_TRUE(shell.open_external_window(*parse_link("https://zelvikrp.ru/rules")));
    auto& more = run.environment.more_controllers;
    ASSERT_TRUE(test::pump_messages_until([&] { return !more.empty() && !more.front().view.source.empty(); },
                                          "the window \"external\""));
    more.front().calls.clear();
    SetWindowPos(shell.external_window(), nullptr, 70, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(more.front().calls, std::vector<std::string>{"NotifyParentWindowPositionChanged"});
    DestroyWindow(shell.external_window());
  });
}

}  // namespace
}  // namespace zelvik
