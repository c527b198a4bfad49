#pragma once
// A stand-in for the WebView2 runtime, written against the SDK's own
// interfaces: an environment, its controller, web view and settings, and the
// event arguments the shell uses. What the shell does not use answers
// E_NOTIMPL (the generated NotImplemented bases). Every object belongs to the
// stand-in and counts the references the shell holds on it.
//
// It keeps the runtime's threading contract, which is stricter than a test
// would need: every call must come from a single-threaded apartment, on the
// thread that made the environment; completions and the events a call causes
// arrive later, through that thread's messages, never inside the call.
// Each delivery to a shell's handler is recorded: how long its Invoke took
// and whether a message loop (a modal box, a nested GetMessage) ran inside
// it, which the runtime does not support.
#include <WebView2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/win32/com_handler.hpp"
#include "shell/win32/environment_factory.hpp"
#include "webview2_not_implemented.hpp"
#include "webview_com.hpp"

namespace zelvik::test {

// The thread the runtime belongs to, and its queue of later deliveries.
class StandInThread {
 public:
  StandInThread() = default;
  // What was never delivered is dropped (its references released).
  ~StandInThread();
  StandInThread(const StandInThread&) = delete;
  StandInThread& operator=(const StandInThread&) = delete;

  // The calling thread becomes the runtime's (the environment's creation).
  void bind();
  bool bound() const { return thread_ != 0; }
  // S_OK, or the runtime's refusal of a call from the calling thread:
  // CO_E_NOTINITIALIZED without an apartment, RPC_E_CHANGED_MODE in a
  // multithreaded one, RPC_E_WRONG_THREAD on another thread than the bound one.
  HRESULT check() const;
  // Runs `job` later, from the bound thread's message loop (a modal one too).
  void post(std::function<void()> job);
  // A slow runtime: each job runs this long after it was posted, in order.
  std::chrono::milliseconds delay{0};

  // One call of a shell's handler as the runtime made it.
  struct HandlerRun {
    std::string handler;  // "ControllerCompleted", "WebResourceRequested", ...
    std::chrono::steady_clock::duration inside{};
    bool message_loop_inside = false;  // the thread's messages were dispatched meanwhile
  };
  // Calls `invoke` (a handler's Invoke) and records it in handler_runs.
  HRESULT deliver(std::string_view handler, const std::function<HRESULT()>& invoke);
  // Every delivery so far, in the order their calls began. Bound thread only.
  std::vector<HandlerRun> handler_runs;

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void run_one();
  void probed();

  std::vector<size_t> open_runs_;  // the deliveries under way, outermost first
  UINT_PTR last_timer_ = 0;

  DWORD thread_ = 0;
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
};

// IUnknown for a stand-in object: counts references, never deletes (the
// stand-in owns the object). `thread` is the runtime's, once an environment
// made the object; calls check it.
template <class Base, const IID& Iid>
class Counted : public Base {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return query_one_interface<Base>(this, Iid, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override { return --references_; }
  // The references still held by others than the stand-in.
  ULONG references() const { return references_; }
  StandInThread* thread = nullptr;

 protected:
  HRESULT check() const { return thread ? thread->check() : check_apartment(); }

 private:
  std::atomic<ULONG> references_{0};
};

// A single-threaded apartment for the calling thread while it lives, as the
// program's main thread has one.
class SingleThreadedApartment {
 public:
  SingleThreadedApartment()
      : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~SingleThreadedApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  SingleThreadedApartment(const SingleThreadedApartment&) = delete;
  SingleThreadedApartment& operator=(const SingleThreadedApartment&) = delete;

 private:
  HRESULT result_;
};

class StandInSettings : public Counted<NotImplementedICoreWebView2Settings, IID_ICoreWebView2Settings> {
 public:
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL on) override { return set("dev_tools", on); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL on) override { return set("zoom", on); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL on) override {
    return set("context_menu", on);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL on) override { return set("status_bar", on); }
  std::map<std::string, bool> values;

 private:
  HRESULT set(const std::string& name, BOOL on) {
    values[name] = on != FALSE;
    return S_OK;
  }
};

class StandInResponse
    : public Counted<NotImplementedICoreWebView2WebResourceResponse, IID_ICoreWebView2WebResourceResponse> {
 public:
  int status = 0;
  std::string reason;
  std::string headers;  // "Name: value" lines joined by CR LF, as the shell gave them
  std::string body;
  // The value of one header, "" when absent.
  std::string header(const std::string& name) const;
};

class StandInRequest
    : public Counted<NotImplementedICoreWebView2WebResourceRequest, IID_ICoreWebView2WebResourceRequest> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override;
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override;
  std::string uri, method, body;
};

class StandInDeferral : public Counted<NotImplementedICoreWebView2Deferral, IID_ICoreWebView2Deferral> {
 public:
  // Refused (not completed) off the runtime's thread, as the runtime refuses it.
  HRESULT STDMETHODCALLTYPE Complete() override;
  int completed_as = 0;  // the place among all completions of this stand-in, from 1
  std::atomic<int>* sequence = nullptr;
  std::function<void()> on_complete;  // once, at the completion
};

class StandInResourceArgs : public Counted<NotImplementedICoreWebView2WebResourceRequestedEventArgs,
                                           IID_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override;
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override;
  StandInRequest request;
  StandInDeferral deferral;
  HRESULT deferral_result = S_OK;  // what GetDeferral answers
  bool deferred = false;
  StandInResponse* response = nullptr;
};

class StandInNavigationArgs : public Counted<NotImplementedICoreWebView2NavigationStartingEventArgs,
                                             IID_ICoreWebView2NavigationStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override;
  std::string uri;
  bool cancelled = false;
};

class StandInNewWindowArgs : public Counted<NotImplementedICoreWebView2NewWindowRequestedEventArgs,
                                            IID_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override;
  std::string uri;
  bool handled = false;
};

class StandInProcessFailedArgs : public Counted<NotImplementedICoreWebView2ProcessFailedEventArgs,
                                                IID_ICoreWebView2ProcessFailedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override;
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
};

class StandInWebView : public Counted<NotImplementedICoreWebView2, IID_ICoreWebView2> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override;
  // Records the script; its completion reports `script_result`, with "null" as the script's value.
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
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE Reload() override;

  // What the page would do: a navigation the guard may cancel (true when it
  // went ahead), a request to the shell, a window.open. `answered` is called
  // once the shell has answered the request whole: at once, or when it
  // completes its deferral.
  bool navigate(const std::string& uri);
  StandInResourceArgs& request(const std::string& uri, const std::string& method = "GET",
                               const std::string& body = "",
                               std::function<void(StandInResourceArgs&)> answered = {});
  StandInNewWindowArgs& open_window(const std::string& uri);
  // A process of the runtime ended or hangs: the ProcessFailed event.
  void fail_process(COREWEBVIEW2_PROCESS_FAILED_KIND kind);

  StandInSettings settings;
  std::string source;
  std::vector<std::string> scripts, filters, executed;
  std::deque<StandInResourceArgs> requests;
  std::deque<StandInNavigationArgs> navigations;
  std::deque<StandInNewWindowArgs> new_windows;
  // The start's calls and deliveries in order: "AddScriptToExecuteOnDocumentCreated",
  // "script added" (its completion delivered), "Navigate URI".
  std::vector<std::string> calls;
  std::deque<StandInProcessFailedArgs> process_failures;
  std::atomic<int> completions{0};
  int reloads = 0;
  // Failures a test injects: the script's completion reports
  // `script_result`; the filter, Navigate and each new request's GetDeferral
  // answer theirs.
  HRESULT script_result = S_OK;
  // A runtime that takes the call (S_OK) and never answers: the script's
  // completion never comes; the start page's navigation never starts.
  bool script_never_answers = false;
  bool navigation_never_answers = false;
  HRESULT filter_result = S_OK;
  HRESULT navigate_result = S_OK;
  HRESULT deferral_result = S_OK;
  // The shell's handlers, while subscribed (each holds a reference).
  ICoreWebView2WebResourceRequestedEventHandler* on_request = nullptr;
  ICoreWebView2NavigationStartingEventHandler* on_navigation = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* on_new_window = nullptr;
  ICoreWebView2ContentLoadingEventHandler* on_content = nullptr;
  ICoreWebView2ProcessFailedEventHandler* on_process_failed = nullptr;
};

class StandInController : public Counted<NotImplementedICoreWebView2Controller, IID_ICoreWebView2Controller> {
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
  // Binds the controller and everything in it to the runtime's thread.
  void adopt(StandInThread* runtime);
  StandInWebView view;
  HWND parent = nullptr;
  RECT bounds{};
  bool visible = true;
  bool closed = false;
  // Runs at Close(), before it returns: the real web view takes its time
  // there (its browser process ends), and the program must not wait on it.
  std::function<void()> on_close;
  // The calls of the display refresh and the visibility, in order
  // ("put_Bounds 0 0 640 480", "put_IsVisible 0", ...).
  std::vector<std::string> calls;
  // The reasons of each MoveFocus, in order: the keyboard focus given to the page.
  std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focus_moves;
};

class StandInEnvironment
    : public Counted<NotImplementedICoreWebView2Environment, IID_ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** response) override;
  // The factory of this environment, as the loader's export behaves: it
  // refuses a thread without a single-threaded apartment, binds the runtime
  // to the calling thread and hands the environment over later (or
  // `creation_result` when that is a failure).
  EnvironmentFactory factory();
  // The controller made last: the one the shell's window shows.
  StandInController& current();

  StandInThread runtime;
  StandInController controller;                    // the first one made
  std::deque<StandInController> more_controllers;  // each one made after it
  std::deque<StandInResponse> responses;
  std::wstring user_data_folder;  // as the factory was given it
  int created = 0;                // the factory's calls that went ahead
  HRESULT creation_result = S_OK;
  HRESULT controller_result = S_OK;  // what the controller's completion reports
  // The call is taken (S_OK) and its completion never comes.
  bool creation_never_answers = false;
  bool controller_never_answers = false;
  // The runtime's thread's record of deliveries (StandInThread::handler_runs).
  const std::vector<StandInThread::HandlerRun>& handler_runs() const { return runtime.handler_runs; }
};

// Runs the calling thread's messages until `done` answers true. When it still
// does not after `limit`, or the thread's loop is asked to end first (the
// request to end stays queued for that loop), the test fails naming `what` and
// the answer is false.
bool pump_messages_until(const std::function<bool()>& done, std::string_view what,
                         std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace zelvik::test
