// The web view backed by Chromium, on its own (support/webview/chromium_web_view.hpp):
// each call the shell makes reaches the real page, and each answer and event
// comes back later, through the message loop, as the runtime delivers them.
#include "support/webview/chromium_web_view.hpp"

#include <gtest/gtest.h>
#include <objbase.h>
#include <shlwapi.h>
#include <wrl/client.h>

#include <optional>
#include <string>
#include <thread>

#include "platform/windows/wide_text.hpp"
#include "shell/win32/com_handler.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using Microsoft::WRL::ComPtr;
using json = nlohmann::json;
using namespace std::chrono_literals;

using EnvironmentDone = ComHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                                   ICoreWebView2Environment*>;
using ControllerDone = ComHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                                  ICoreWebView2Controller*>;
using ScriptAdded =
    ComHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
               IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptRan = ComHandler<ICoreWebView2ExecuteScriptCompletedHandler,
                             IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;
using ResourceRequested = ComHandler<ICoreWebView2WebResourceRequestedEventHandler,
                                     IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                     ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationStarting =
    ComHandler<ICoreWebView2NavigationStartingEventHandler, IID_ICoreWebView2NavigationStartingEventHandler,
               ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowRequested =
    ComHandler<ICoreWebView2NewWindowRequestedEventHandler, IID_ICoreWebView2NewWindowRequestedEventHandler,
               ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;

// The script's address is relative, so it resolves to the page's own host and gives each load a
// second request to serve. The link leaves that host and is found by its id when the test clicks
// it.
constexpr const char* kPage = R"(<!doctype html><html><head><title>t</title></head><body>
<a id="away" href="https://example.com/elsewhere">away</a><script src="/page.js"></script></body></html>)";

// The apartment the runtime asks for, for the test's thread.
struct Apartment {
  Apartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~Apartment() { CoUninitialize(); }
};

// What a call made on another thread answers.
template <class Call>
HRESULT from_another_thread(Call call) {
  // Written by the other thread and read here only after the join, which also keeps the captured
  // references alive for as long as that thread runs.
  HRESULT result = S_OK;
  // This thread pumps no messages while it waits in the join, so the call has to answer on the
  // thread it was made from; one that waited for the loop would hang here.
  std::thread([&] {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    result = call();
    CoUninitialize();
  }).join();
  return result;
}

// One long run whose steps build on each other: environment, controller, handlers, document
// script, page, a held call, a cancelled navigation, a reload. The handlers write into locals
// captured by reference, and those change only while messages are pumped, so each step waits for
// its own sign before it checks anything.
TEST(ChromiumWebView, TheShellsCallsReachARealPageAndItsAnswersComeLaterThroughTheLoop) {
  // Declared first so that it is destroyed last: the interface pointers below must be released
  // before CoUninitialize. In the same way the browser goes before the folder that holds its
  // profile.
  Apartment apartment;
  test::TempDir dir;
  test::ChromiumRelay chromium(dir / "profile");
  ASSERT_TRUE(chromium.ready()) << chromium.failure();
  // STATIC is a class the system registers itself, so none is needed here. The window is never
  // shown, and its 800 × 600 differs from the bounds given to the view later.
  HWND parent = CreateWindowExW(0, L"STATIC", L"parent", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_TRUE(parent);

  // The environment and the controller: made later, never inside the call.
  ComPtr<ICoreWebView2Environment> environment;
  auto* environment_done = new EnvironmentDone([&](HRESULT result, ICoreWebView2Environment* made) {
    EXPECT_EQ(result, S_OK);
    environment = made;
    return S_OK;
  });
  // A report through this callback fails the test without stopping it. The answer given after the
  // reload depends on that: a complaint about it would surface here.
  const auto factory = test::chromium_environment_factory(
      chromium.port(), [](const std::string& why) { ADD_FAILURE() << why; });
  ASSERT_EQ(factory(L"C:\\chromium-data", environment_done), S_OK);
  // Gives up the test's own reference; from here the handler lives by the one its receiver took.
  // Each handler below is handed over in the same way.
  environment_done->Release();
  // No message has been pumped since the factory returned, so a pointer already set here could
  // only have come from inside the call.
  EXPECT_FALSE(environment) << "the environment came inside the call";
  ASSERT_TRUE(test::pump_messages_within([&] { return bool(environment); }, 30s))
      << "the environment's completion";
  ComPtr<ICoreWebView2Controller> controller;
  auto* controller_done = new ControllerDone([&](HRESULT result, ICoreWebView2Controller* made) {
    EXPECT_EQ(result, S_OK);
    controller = made;
    return S_OK;
  });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(parent, controller_done), S_OK);
  controller_done->Release();
  EXPECT_FALSE(controller) << "the controller came inside the call";
  ASSERT_TRUE(test::pump_messages_within([&] { return bool(controller); }, 30s))
      << "the controller's completion";
  ComPtr<ICoreWebView2> view;
  ASSERT_EQ(controller->get_CoreWebView2(&view), S_OK);
  // The page must later report exactly this size as innerWidth and innerHeight, which shows that
  // it follows the bounds and not the parent window.
  EXPECT_EQ(controller->put_Bounds(RECT{0, 0, 640, 480}), S_OK);

  // The shell's handlers: the page's files and calls, the guard, new windows.
  std::vector<std::string> seen, navigations, new_windows;
  // Keep a request's arguments and its deferral alive after the handler has returned, so that the
  // test can answer it later from outside.
  ComPtr<ICoreWebView2WebResourceRequestedEventArgs> held;
  ComPtr<ICoreWebView2Deferral> deferral;
  std::string call_body;
  // A failed assertion in here leaves only this lambda: the request then gets no response and the
  // test runs on to its next wait.
  const auto answer = [&](ICoreWebView2WebResourceRequestedEventArgs* args, const std::string& type,
                          const std::string& body) {
    ComPtr<IStream> stream;
    // SHCreateMemStream copies the bytes, so the body may go away afterwards. It returns a
    // reference already counted, which Attach takes over; an assignment would add a second one and
    // leak the stream.
    stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), UINT(body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    ASSERT_EQ(
        environment->CreateWebResourceResponse(
            stream.Get(), 200, L"OK", platform::windows::widen("Content-Type: " + type).c_str(), &response),
        S_OK);
    args->put_Response(response.Get());
  };
  auto* requested =
      new ResourceRequested([&](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        args->get_Request(&request);
        LPWSTR uri = nullptr, method = nullptr;
        request->get_Uri(&uri);
        request->get_Method(&method);
        const std::string url = platform::windows::narrow(uri);
        // Recorded before any branch, so a request that is left unanswered counts too. The waits
        // below measure progress by the length of this list.
        seen.push_back(platform::windows::narrow(method) + " " + url);
        CoTaskMemFree(uri);
        CoTaskMemFree(method);
        if (url.ends_with("/page.js")) {
          answer(args, "text/javascript", "window.ran = 'page.js';");
        } else if (url.ends_with("/call")) {
          ComPtr<IStream> content;
          request->get_Content(&content);
          char chunk[4096];
          // One read gives at most 4096 bytes, so a long body takes many turns. Reading no bytes
          // ends the loop, and a request without a body has no stream and skips it.
          for (ULONG got = 0; content && SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0;) {
            call_body.append(chunk, got);
          }
          held = args;
          // With the deferral taken, returning without a response leaves the request open until
          // Complete is called.
          EXPECT_EQ(args->GetDeferral(&deferral), S_OK);
        } else if (url.ends_with("/")) {
          answer(args, "text/html", kPage);
        }
        return S_OK;
      });
  EventRegistrationToken token{};
  ASSERT_EQ(view->add_WebResourceRequested(requested, &token), S_OK);
  requested->Release();
  // The handler hears only of requests that match a filter. This one takes in the whole host and
  // every kind of resource: the document, its script and the fetch calls.
  ASSERT_EQ(view->AddWebResourceRequestedFilter(L"http://zelvik.localhost/*",
                                                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL),
            S_OK);
  auto* starting =
      new NavigationStarting([&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
        LPWSTR uri = nullptr;
        args->get_Uri(&uri);
        const std::string url = platform::windows::narrow(uri);
        CoTaskMemFree(uri);
        // Noted before the judgement, so a cancelled navigation is in the list as well.
        navigations.push_back(url);
        if (!url.starts_with("http://zelvik.localhost/")) args->put_Cancel(TRUE);
        return S_OK;
      });
  ASSERT_EQ(view->add_NavigationStarting(starting, &token), S_OK);
  starting->Release();
  auto* opened = new NewWindowRequested([&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    new_windows.push_back(platform::windows::narrow(uri));
    CoTaskMemFree(uri);
    // Marks the request as dealt with, so that no window is opened for it.
    args->put_Handled(TRUE);
    return S_OK;
  });
  ASSERT_EQ(view->add_NewWindowRequested(opened, &token), S_OK);
  opened->Release();

  // The script at document creation, then the page.
  std::optional<HRESULT> script_added;
  auto* added = new ScriptAdded([&](HRESULT result, LPCWSTR) {
    script_added = result;
    return S_OK;
  });
  ASSERT_EQ(view->AddScriptToExecuteOnDocumentCreated(L"window.early = 'before the page';", added), S_OK);
  added->Release();
  EXPECT_FALSE(script_added) << "the script's completion came inside the call";
  // The script applies to documents created after it is registered, so the navigation waits until
  // the registration has been confirmed.
  ASSERT_TRUE(test::pump_messages_within([&] { return script_added.has_value(); }, 30s))
      << "the script's completion";
  EXPECT_EQ(*script_added, S_OK);
  ASSERT_EQ(view->Navigate(L"http://zelvik.localhost/"), S_OK);
  ASSERT_TRUE(test::pump_messages_within(
      [&] {
        LPWSTR source = nullptr;
        view->get_Source(&source);
        const bool there = platform::windows::narrow(source) == "http://zelvik.localhost/";
        CoTaskMemFree(source);
        // Two requests are the page and /page.js. Being served is not yet having run, so the
        // script's effect is awaited separately.
        return there && seen.size() >= 2;
      },
      30s))
      << "the page and its script served";
  EXPECT_EQ(navigations, std::vector<std::string>{"http://zelvik.localhost/"});
  ASSERT_TRUE(chromium.wait_until("window.ran")) << "the page's script ran";
  std::optional<std::string> ran;
  auto* evaluated = new ScriptRan([&](HRESULT result, LPCWSTR value) {
    EXPECT_EQ(result, S_OK);
    // The result arrives as JSON text whose pointer is good only during the callback, so it is
    // copied here and parsed later.
    ran = platform::windows::narrow(value);
    return S_OK;
  });
  ASSERT_EQ(view->ExecuteScript(L"[window.early, window.ran, innerWidth, innerHeight]", evaluated), S_OK);
  evaluated->Release();
  ASSERT_TRUE(test::pump_messages_within([&] { return ran.has_value(); }, 30s)) << "the script's result";
  EXPECT_EQ(json::parse(*ran), json({"before the page", "page.js", 640, 480}));

  // A call whose answer the shell holds: its body whole, its answer only at the deferral's end.
  ASSERT_TRUE(
      chromium.evaluate("window.got = null; fetch('/call', {method: 'POST', body: 'Привет, ' + 'я'.repeat("
                        "300000)}).then((r) => r.text()).then((t) => { window.got = t; }); true"));
  ASSERT_TRUE(test::pump_messages_within([&] { return bool(deferral); }, 30s))
      << "the call reached the handler";
  // Each я is two bytes in UTF-8 and the greeting is 14, so 600,014 bytes must arrive complete and
  // in order, far more than one chunk holds.
  EXPECT_EQ(
      call_body, "Привет, " + [] {
        std::string many;
        for (int i = 0; i < 300000; ++i) many += "я";
        return many;
      }());
  // A refused call must also have no effect: the same deferral is still open below and completes
  // from the right thread.
  EXPECT_EQ(from_another_thread([&] { return deferral->Complete(); }), RPC_E_WRONG_THREAD);
  EXPECT_EQ(from_another_thread([&] { return view->Navigate(L"http://zelvik.localhost/"); }),
            RPC_E_WRONG_THREAD);
  EXPECT_EQ(*chromium.evaluate("window.got"), json(nullptr)) << "answered before the deferral's end";
  // The response has to be set before Complete, which lets the request go on with whatever it has
  // by then.
  answer(held.Get(), "application/json", R"({"ok":"held"})");
  EXPECT_EQ(deferral->Complete(), S_OK);
  EXPECT_TRUE(chromium.wait_until("window.got === '{\"ok\":\"held\"}'")) << "the held call answered";

  // A navigation away cancelled by the guard: the page stays; a new window goes to the handler.
  ASSERT_TRUE(chromium.evaluate(
      "document.getElementById('away').click(); window.open('https://example.org/x'); true"));
  // The click and the new window are reported separately, so the wait asks for both and relies on
  // no order between them.
  ASSERT_TRUE(
      test::pump_messages_within([&] { return navigations.size() >= 2 && !new_windows.empty(); }, 30s))
      << "the navigation and the new window reached the handlers";
  EXPECT_EQ(navigations.at(1), "https://example.com/elsewhere");
  EXPECT_EQ(new_windows, std::vector<std::string>{"https://example.org/x"});
  const auto shown = chromium.evaluate("location.href");
  // If the evaluation failed, its error takes the place of the address, and the mismatch prints
  // the reason.
  EXPECT_EQ(shown.value_or(shown.error()), json("http://zelvik.localhost/"));

  // A call held when the page reloads: Chromium forgets it with the old
  // page, and the shell's answer given after the reload is dropped quietly,
  // as the runtime drops it: the listener of the page's end hears nothing.
  held.Reset();
  // The wait below watches for a deferral; the finished one from the first call would satisfy it
  // at once.
  deferral.Reset();
  ASSERT_TRUE(chromium.evaluate("fetch('/call', {method: 'POST', body: 'the old page'}); true"));
  ASSERT_TRUE(test::pump_messages_within([&] { return bool(deferral); }, 30s)) << "the old page's call held";
  // Taken once the held call is in the list, so the two further entries awaited below come after
  // it: the reloaded page and its script.
  const size_t served = seen.size();
  // The timer puts the reload into a later task, so the evaluation can answer before its page goes
  // away.
  ASSERT_TRUE(chromium.evaluate("setTimeout(() => location.reload(), 0); true"));
  ASSERT_TRUE(test::pump_messages_within([&] { return seen.size() >= served + 2; }, 30s))
      << "the new page and its script served";
  ASSERT_TRUE(chromium.wait_until("window.ran")) << "the new page's script ran";
  answer(held.Get(), "application/json", R"({"ok":"too late"})");
  // The late completion still reports success, although the page that asked no longer exists.
  EXPECT_EQ(deferral->Complete(), S_OK);
  // A round trip on the view's own session after the answer: a refusal of
  // the answer would have come before it.
  std::optional<std::string> after_reload;
  auto* looked = new ScriptRan([&](HRESULT, LPCWSTR value) {
    after_reload = platform::windows::narrow(value);
    return S_OK;
  });
  ASSERT_EQ(view->ExecuteScript(L"location.href", looked), S_OK);
  looked->Release();
  ASSERT_TRUE(test::pump_messages_within([&] { return after_reload.has_value(); }, 30s));
  EXPECT_EQ(json::parse(*after_reload), json("http://zelvik.localhost/"));

  // What is not mapped says so.
  EXPECT_EQ(view->GoBack(), E_NOTIMPL);
  EXPECT_EQ(view->OpenDevToolsWindow(), E_NOTIMPL);
  void* newer = nullptr;
  EXPECT_EQ(view->QueryInterface(IID_ICoreWebView2_3, &newer), E_NOINTERFACE);
  EXPECT_EQ(view->add_PermissionRequested(nullptr, &token), E_NOTIMPL);
  EXPECT_TRUE(chromium.screenshot(test::test_artifacts_folder() / "page.png"));
  // The view is let go before its controller closes, and the parent window is destroyed only after
  // that.
  view.Reset();
  controller->Close();
  DestroyWindow(parent);
}

}  // namespace
}  // namespace zelvik
