#pragma once
#ifdef _WIN32
// A web view backed by a real Chromium, behind the shell's environment seam:
// the SDK's interfaces the shell calls (from the SDK's own header, as the
// stand-in's), each mapped onto the DevTools session the Chromium relay
// (support/webview/chromium_relay.hpp) holds of a headless Chromium's one page:
//
//   CreateCoreWebView2Controller     Page/Runtime/Log enabled, the main frame
//   put_Bounds                       Emulation.setDeviceMetricsOverride
//   put_IsVisible, get_IsVisible     recorded (the protocol hides no page)
//   MoveFocus                        Emulation.setFocusEmulationEnabled
//   Navigate                         Page.navigate
//   get_Source                       the main frame's URL (Page.frameNavigated)
//   AddScriptToExecuteOnDocumentCreated  Page.addScriptToEvaluateOnNewDocument
//   ExecuteScript                    Runtime.evaluate, the value as JSON
//   AddWebResourceRequestedFilter    Fetch.enable with the filter's pattern
//   WebResourceRequested, deferrals  Fetch.requestPaused; the response given
//                                    (at once, or at the deferral's end) by
//                                    Fetch.fulfillRequest, none by
//                                    Fetch.continueRequest
//   NavigationStarting, put_Cancel   the main frame's document requests
//                                    (Fetch, resource type Document); a
//                                    cancel fails the request as aborted
//   NewWindowRequested, put_Handled  Page.windowOpen; a handled one's window
//                                    is closed
//   ContentLoading                   Page.frameNavigated of the main frame
//   CreateWebResourceResponse        kept for Fetch.fulfillRequest
//
// Everything else answers E_NOTIMPL, PermissionRequested among them: the
// protocol tells no permission prompt (headless Chromium refuses them).
// As the runtime: every call is refused off the thread that made the
// environment (RPC_E_WRONG_THREAD) and outside a single-threaded apartment
// (CO_E_NOTINITIALIZED, RPC_E_CHANGED_MODE); completions and events arrive
// later, through that thread's message loop, never inside the call.
#include <WebView2.h>
#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "shell/win32/environment_factory.hpp"
#include "support/webview/chromium_relay.hpp"
#include "support/webview/webview_stand_in.hpp"
#include "webview2_not_implemented.hpp"

namespace zelvik::test {

class ChromiumEnvironment;

class ChromiumDeferral : public Counted<NotImplementedICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override;
  ChromiumEnvironment* environment = nullptr;
  std::function<void()> on_complete;  // once, at the completion
};

class ChromiumResourceArgs : public Counted<NotImplementedICoreWebView2WebResourceRequestedEventArgs,
                                            IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  StandInRequest request;  // its body is the request's post data as Chromium handed it over
  ChromiumDeferral deferral;
  bool deferred = false;
  StandInResponse* response = nullptr;
};

class ChromiumWebView : public Counted<NotImplementedICoreWebView2, IID_ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                     EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override;

  ChromiumEnvironment* environment = nullptr;
  StandInSettings settings;
  std::string main_frame, source;
  std::vector<std::string> filters;
  // Every request the page made and each navigation and window it asked for, in order.
  std::deque<ChromiumResourceArgs> requests;
  std::deque<StandInNavigationArgs> navigations;
  std::deque<StandInNewWindowArgs> new_windows;
  ICoreWebView2WebResourceRequestedEventHandler* on_request = nullptr;
  ICoreWebView2NavigationStartingEventHandler* on_navigation = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* on_new_window = nullptr;
  ICoreWebView2ContentLoadingEventHandler* on_content = nullptr;

  // The page's DevTools events, on the environment's thread.
  void on_event(const std::string& name, const nlohmann::json& params);

 private:
  void intercept();
  void request_paused(const nlohmann::json& params);
};

class ChromiumController
    : public Counted<NotImplementedICoreWebView2Controller, IID_ICoreWebView2Controller> {
 public:
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override;
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) override;
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
  ChromiumWebView view;
  HWND parent = nullptr;
  RECT bounds{};
  bool visible = true;
  bool closed = false;
  std::vector<std::string> calls;  // as the stand-in's: "put_Bounds 0 0 640 480", "put_IsVisible 0", ...
};

class ChromiumEnvironment
    : public Counted<NotImplementedICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  // Made on the thread whose message loop gets its completions and events,
  // over `relay`; `gone` hears why the page went
  // (Chromium ended, the connection dropped).
  ChromiumEnvironment(std::unique_ptr<RelayConnection> relay,
                      std::function<void(const std::string&)> gone = {});
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;

  // S_OK on the environment's thread in a single-threaded apartment; the
  // runtime's refusal otherwise.
  HRESULT caller_fault() const;
  // An answer that passes a refusal of `what` on to the environment's
  // listener (the page would hang on it otherwise, unseen).
  RelayConnection::Answer report_refusal(std::string what);
  // Runs `job` later on the environment's thread, through its message loop.
  void post(std::function<void()> job);
  RelayConnection& relay() { return *relay_; }

  ChromiumController controller;  // the one page: a second controller is refused
  std::deque<StandInResponse> responses;
  std::wstring user_data_folder;  // as the factory was given it

 private:
  DWORD thread_;
  HWND mailbox_ = nullptr;
  std::unique_ptr<RelayConnection> relay_;
  std::function<void(const std::string&)> gone_;
};

// The environment seam for a relay at `relay_port`: the environment is made
// at the first call (on the calling thread) and lives as long as the process,
// as the shell's references may outlive it. The environment made is passed
// to `made` (for a test's look at it).
EnvironmentFactory chromium_environment_factory(uint16_t relay_port,
                                                std::function<void(const std::string&)> gone = {},
                                                std::function<void(ChromiumEnvironment&)> made = {});

// Runs the calling thread's messages until `done` answers true (then true)
// or `limit` has passed (then false).
bool pump_messages_within(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace zelvik::test
#endif
