// The start of the window "main" against the runtime's contract as the
// stand-in keeps it: completions come later through the loop, each step's
// failure ends the start with its name and code, and the page is never left
// blank or without its bridge.
#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/online/log/updater_log.hpp"
#include "shell/model/bridge_script.hpp"
#include "shell/win32/missing_runtime.hpp"
#include "shell/win32/win32_shell.hpp"
#include "support/files/temp_dir.hpp"
#include "support/webview/stand_in_shell.hpp"
#include "support/webview/webview_stand_in.hpp"

namespace zelvik {
namespace {

using test::StandInEnvironment;
using test::StandInRun;
using test::StandInWebView;

constexpr const char* kStartPage = "http://zelvik.localhost/index.html";

std::string updater_log_text() {
  return test::read_file(UpdaterLogSeams::default_folder() / utf8_path(kUpdaterLogFile));
}

size_t place_of(const std::vector<std::string>& calls, const std::string& call) {
  return size_t(std::find(calls.begin(), calls.end(), call) - calls.begin());
}

TEST(WebViewStart, ThePageIsNavigatedOnlyAfterTheBridgeScriptIsReportedAddedAndTheSetupWaitsForIt) {
  StandInRun run;
  std::vector<std::string> seen_at_setup;
  run.run([&](Win32Shell&, StandInWebView& view) {
    EXPECT_EQ(view.source, kStartPage);
    EXPECT_EQ(view.scripts, std::vector<std::string>{kBridgeScript});
  });
  const auto& calls = run.environment.controller.view.calls;
  const size_t added = place_of(calls, "script added");
  const size_t navigated = place_of(calls, std::string("Navigate ") + kStartPage);
  ASSERT_LT(added, calls.size()) << "the script's completion";
  ASSERT_LT(navigated, calls.size()) << "the start page was never asked for";
  EXPECT_LT(place_of(calls, "AddScriptToExecuteOnDocumentCreated"), added);
  EXPECT_LT(added, navigated);
  EXPECT_FALSE(run.failure);
  EXPECT_EQ(run.exit_code, 0);
}

// Each refused step ends the start with 101, names the step and its code, and
// runs no setup (no tray, no presence): the window is never shown blank.
TEST(WebViewStart, ARefusedStepIsReportedWithItsCodeAndTheStartEndsWithoutSetup) {
  struct Case {
    const char* name;
    void (*inject)(StandInEnvironment&);
    WebViewStep step;
    HRESULT result;
  };
  const Case cases[] = {
      {"environment",
       [](StandInEnvironment& e) { e.creation_result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND); },
       WebViewStep::Environment, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"controller", [](StandInEnvironment& e) { e.controller_result = E_ACCESSDENIED; },
       WebViewStep::Controller, E_ACCESSDENIED},
      {"filter", [](StandInEnvironment& e) { e.controller.view.filter_result = E_INVALIDARG; },
       WebViewStep::Filter, E_INVALIDARG},
      {"script completion", [](StandInEnvironment& e) { e.controller.view.script_result = E_FAIL; },
       WebViewStep::Script, E_FAIL},
      {"navigation", [](StandInEnvironment& e) { e.controller.view.navigate_result = E_OUTOFMEMORY; },
       WebViewStep::Navigation, E_OUTOFMEMORY},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRun run;
    c.inject(run.environment);
    bool set_up = false;
    run.run([&](Win32Shell&, StandInWebView&) { set_up = true; });
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_FALSE(set_up);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->step, c.step);
    EXPECT_EQ(run.failure->result, c.result);
    EXPECT_TRUE(run.environment.controller.view.source.empty());
    EXPECT_EQ(run.environment.controller.view.on_request, nullptr);  // nothing left subscribed
  }
}

// A step the runtime takes and never answers (a runtime updating, a stuck
// browser process) fails the start once the step's limit has passed since
// its call, named, with no setup; a slow start whose every step answers
// within the limit is not cut, however long the whole takes.
TEST(WebViewStart, AStepThatNeverAnswersFailsTheStartNamedOnceItsLimitHasPassed) {
  using namespace std::chrono_literals;
  constexpr auto kLimit = 1500ms;
  struct Case {
    const char* name;
    void (*silence)(StandInEnvironment&);
    WebViewStep step;
  };
  const Case cases[] = {
      {"environment", [](StandInEnvironment& e) { e.creation_never_answers = true; },
       WebViewStep::Environment},
      {"controller", [](StandInEnvironment& e) { e.controller_never_answers = true; },
       WebViewStep::Controller},
      {"bridge script", [](StandInEnvironment& e) { e.controller.view.script_never_answers = true; },
       WebViewStep::Script},
      {"first navigation", [](StandInEnvironment& e) { e.controller.view.navigation_never_answers = true; },
       WebViewStep::Navigation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StandInRun run;
    run.hooks.timing.step_limit = kLimit;
    c.silence(run.environment);
    bool set_up = false;
    const auto started = std::chrono::steady_clock::now();
    run.run([&](Win32Shell&, StandInWebView&) { set_up = true; });
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_FALSE(set_up);
    ASSERT_TRUE(run.failure);
    EXPECT_EQ(run.failure->step, c.step);
    EXPECT_EQ(run.failure->result, HRESULT_FROM_WIN32(ERROR_TIMEOUT));
    EXPECT_GE(took, kLimit);
    EXPECT_LT(took, kLimit + 20s);  // a loaded machine under Wine
    const std::string text = webview_failure_text(*run.failure);
    EXPECT_NE(text.find("(код 0x800705b4)"), std::string::npos) << text;
    EXPECT_NE(text.find("WebView2 Runtime не ответил"), std::string::npos) << text;
  }

  // Each answer takes most of the limit: the whole start takes more than
  // twice the limit and still goes ahead.
  StandInRun slow;
  slow.hooks.timing.step_limit = kLimit;
  slow.environment.runtime.delay = kLimit * 6 / 10;
  bool set_up = false;
  const auto started = std::chrono::steady_clock::now();
  slow.run([&](Win32Shell&, StandInWebView&) { set_up = true; });
  EXPECT_TRUE(set_up);
  EXPECT_FALSE(slow.failure);
  EXPECT_GT(std::chrono::steady_clock::now() - started, kLimit * 2);
}

// A loader that calls back with its failure and returns it as well: one report.
TEST(WebViewStart, AFailureBothCalledBackAndReturnedIsReportedOnce) {
  int reports = 0;
  Win32ShellHooks hooks;
  hooks.on_webview_failed = [&](Win32Shell& shell, const WebViewFailure& failure) {
    ++reports;
    EXPECT_EQ(failure.step, WebViewStep::Environment);
    EXPECT_EQ(failure.result, E_ACCESSDENIED);
    shell.request_exit(101);
  };
  const EnvironmentFactory both = [](const std::wstring&,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    done->Invoke(E_ACCESSDENIED, nullptr);
    return E_ACCESSDENIED;
  };
  test::SingleThreadedApartment apartment;
  {
    Win32Shell shell(test::stand_in_context(), hooks, both, L"C:\\stand-in-data");
    EXPECT_EQ(shell.run(), 101);
  }
  test::run_queued_jobs();  // a second report would be queued by now
  EXPECT_EQ(reports, 1);
}

// The system refuses the window itself (a computer out of window handles):
// refused like any other step, with no web view asked for.
TEST(WebViewStart, AWindowThatCannotBeMadeEndsTheStartWith101) {
  const HHOOK refuse = SetWindowsHookExW(
      WH_CBT,
      [](int code, WPARAM w, LPARAM l) -> LRESULT {
        if (code == HCBT_CREATEWND) {
          wchar_t name[64] = {};
          GetClassNameW(reinterpret_cast<HWND>(w), name, 64);
          if (std::wstring_view(name) == L"ZelvikMainWindow") return 1;
        }
        return CallNextHookEx(nullptr, code, w, l);
      },
      nullptr, GetCurrentThreadId());
  ASSERT_NE(refuse, nullptr);
  StandInRun run;
  bool set_up = false;
  run.run([&](Win32Shell&, StandInWebView&) { set_up = true; });
  UnhookWindowsHookEx(refuse);
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_FALSE(set_up);
  ASSERT_TRUE(run.failure);
  EXPECT_EQ(run.failure->step, WebViewStep::Window);
  EXPECT_TRUE(FAILED(run.failure->result));
  EXPECT_EQ(run.environment.created, 0);
}

// A call the runtime cannot take is answered at once with an error instead
// of leaving the page waiting for ever.
TEST(WebViewStart, ACallWhoseAnswerCannotBeDeferredIsAnsweredAtOnceWithAnError) {
  test::IsolatedHome home;  // the log line's data folder
  StandInRun run;
  run.hooks.invoke = [](CommandCall) -> bool {
    ADD_FAILURE() << "a call that cannot be answered later reached the dispatcher";
    return false;
  };
  run.run([&](Win32Shell&, StandInWebView& view) {
    view.deferral_result = E_NOINTERFACE;
    auto& args =
        view.request("http://zelvik.localhost/__zelvik/invoke", "POST", R"({"cmd":"app_version","args":{}})");
    ASSERT_NE(args.response, nullptr);
    EXPECT_EQ(args.response->status, 503);
    EXPECT_FALSE(args.deferred);
  });
  EXPECT_NE(updater_log_text().find("ответ нельзя отложить (код 0x80004002)"), std::string::npos);
}

// The browser process's end: the view is made again, once, and shows the
// page again; a second end soon after is a failed start. A renderer's end
// reloads the page in the same view.
TEST(WebViewStart, ABrowserProcessEndRecreatesTheViewOnceAndARendererEndReloads) {
  test::IsolatedHome home;  // the log lines' data folder
  StandInRun run;
  run.run([&](Win32Shell& shell, StandInWebView& view) {
    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    EXPECT_EQ(view.reloads, 1);
    ASSERT_TRUE(test::pump_messages_until([&] { return view.navigations.size() >= 2; }, "the reloaded page"));

    view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    auto& environment = run.environment;
    ASSERT_TRUE(test::pump_messages_until(
        [&] { return !environment.more_controllers.empty() && !environment.current().view.source.empty(); },
        "the view made again"));
    EXPECT_EQ(environment.created, 2);
    EXPECT_TRUE(environment.controller.closed);
    EXPECT_EQ(environment.controller.view.on_request, nullptr);
    auto& again = environment.current();
    EXPECT_EQ(shell.controller(), &again);
    EXPECT_EQ(again.view.source, kStartPage);
    EXPECT_EQ(again.view.scripts, std::vector<std::string>{kBridgeScript});
    EXPECT_NE(again.view.on_request, nullptr);
    EXPECT_FALSE(run.failure);

    again.view.fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    ASSERT_TRUE(test::pump_messages_until([&] { return run.failure.has_value(); },
                                          "the report of the browser's second end"));
    EXPECT_EQ(run.failure->step, WebViewStep::BrowserProcess);
    EXPECT_EQ(environment.created, 2);
  });
  EXPECT_EQ(run.exit_code, 101);
  const std::string log = updater_log_text();
  for (const char* line : {"процесс страницы WebView2 завершился, страница загружается заново",
                           "процесс браузера WebView2 завершился, окно лаунчера создаёт веб-страницу заново",
                           "процесс браузера WebView2 снова завершился"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
}

TEST(WebViewFailureText, SaysRuntimeMissingOnlyForTheRuntimesNotFoundAndOtherwiseNamesTheCodeAndWhatToDo) {
  struct Case {
    WebViewStep step;
    HRESULT result;
    const char* code;
    const char* advice;  // a part of the text
  };
  const char* missing = "не найден Microsoft Edge WebView2 Runtime";
  const Case cases[] = {
      {WebViewStep::Environment, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "0x80070002", missing},
      {WebViewStep::Environment, E_ACCESSDENIED, "0x80070005", "доступна для записи"},
      {WebViewStep::Environment, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), "0x8007139f",
       "закройте другие копии"},
      {WebViewStep::Environment, CO_E_NOTINITIALIZED, "0x800401f0", "ошибка лаунчера"},
      {WebViewStep::Environment, RPC_E_CHANGED_MODE, "0x80010106", "ошибка лаунчера"},
      {WebViewStep::Environment, E_FAIL, "0x80004005", "Переустановите Microsoft Edge WebView2 Runtime"},
      {WebViewStep::Controller, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), "0x80070002", "Переустановите"},
      {WebViewStep::Window, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY), "0x80070008",
       "Перезагрузите компьютер"},
  };
  for (const auto& c : cases) {
    const std::string text = webview_failure_text({c.step, c.result});
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(c.code), std::string::npos);
    EXPECT_NE(text.find(c.advice), std::string::npos);
    EXPECT_EQ(text.find(missing) != std::string::npos, std::string(c.advice) == missing);
  }
}

// The stand-in refuses what the runtime refuses, so a shell that breaks the
// contract fails its tests.
TEST(WebViewStandIn, RefusesCallsFromOutsideTheCreatingSingleThreadedApartment) {
  // COINIT_MULTITHREADED is 0: no apartment at all is its own value.
  constexpr DWORD kNoApartment = ~DWORD(0);
  const auto on_thread = [](DWORD apartment, auto call) {
    HRESULT result = S_OK;
    std::thread([&] {
      const HRESULT joined = apartment != kNoApartment ? CoInitializeEx(nullptr, apartment) : E_FAIL;
      result = call();
      if (SUCCEEDED(joined)) CoUninitialize();
    }).join();
    return result;
  };
  StandInEnvironment environment;
  using Done = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                          IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                          ICoreWebView2Environment*>;
  bool delivered = false;
  auto* done = new Done([&](HRESULT, ICoreWebView2Environment*) {
    delivered = true;
    return S_OK;
  });
  const auto factory = environment.factory();
  EXPECT_EQ(on_thread(kNoApartment, [&] { return factory(L"x", done); }), CO_E_NOTINITIALIZED);
  EXPECT_EQ(on_thread(COINIT_MULTITHREADED, [&] { return factory(L"x", done); }), RPC_E_CHANGED_MODE);
  EXPECT_EQ(environment.created, 0);

  test::SingleThreadedApartment apartment;
  ASSERT_EQ(factory(L"x", done), S_OK);
  EXPECT_FALSE(delivered);  // never inside the call
  ASSERT_TRUE(test::pump_messages_until([&] { return delivered; }, "the environment"));
  done->Release();

  // Another single-threaded apartment is still another thread.
  EXPECT_EQ(on_thread(COINIT_APARTMENTTHREADED, [&] { return environment.controller.put_IsVisible(FALSE); }),
            S_OK);  // no environment made it yet: only the apartment counts
  environment.controller.adopt(&environment.runtime);
  EXPECT_EQ(on_thread(COINIT_APARTMENTTHREADED, [&] { return environment.controller.put_IsVisible(FALSE); }),
            RPC_E_WRONG_THREAD);
  using Executed = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler,
                              IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
  bool executed = false;
  auto* answer = new Executed([&](HRESULT, LPCWSTR) {
    executed = true;
    return S_OK;
  });
  ASSERT_EQ(environment.controller.view.ExecuteScript(L"1 + 1", answer), S_OK);
  EXPECT_FALSE(executed);
  EXPECT_TRUE(test::pump_messages_until([&] { return executed; }, "the script's completion"));
  answer->Release();

  auto& args = environment.controller.view.request("http://zelvik.localhost/x");
  EXPECT_EQ(on_thread(COINIT_APARTMENTTHREADED, [&] { return args.deferral.Complete(); }),
            RPC_E_WRONG_THREAD);
  EXPECT_EQ(args.deferral.completed_as, 0);
  EXPECT_EQ(args.deferral.Complete(), S_OK);
}

}  // namespace
}  // namespace zelvik
