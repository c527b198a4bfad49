#pragma once
#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "engine/core/links/open_external.hpp"
#include "engine/core/runtime/event_relay.hpp"
#include "shell/model/app_context.hpp"
#include "shell/model/navigation_guard.hpp"
#include "shell/model/page_bridge.hpp"
#include "shell/model/run_events.hpp"
#include "shell/win32/environment_factory.hpp"
#include "shell/win32/missing_runtime.hpp"

namespace zelvik {

class Win32Shell;

// The shell's patience with the runtime, and its clock; tests shorten the
// limits and move the clock.
struct Win32ShellTiming {
  // How long each step of the web view's start (the environment, the
  // controller, the bridge script, the start page's navigation) may take
  // from its call before the start fails: a runtime updating, a browser
  // process stuck or a policy can leave a step unanswered for ever.
  std::chrono::milliseconds step_limit{30000};
  // A renderer reported unresponsive is reloaded only once the reports
  // have gone on this long, or this many have come: the runtime repeats
  // them every few seconds, also while the machine is only busy, and a
  // reload throws away what the player was typing.
  std::chrono::milliseconds unresponsive_limit{15000};
  int unresponsive_reports = 3;
  // A view that has shown its page this long has earned its one
  // re-creation after a browser exit again: only a loop of failures ends
  // the launcher.
  std::chrono::milliseconds recreation_renewal{60000};
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
};

// What the program plugs into the shell.
struct Win32ShellHooks {
  std::function<void(Win32Shell&)> setup;   // once the window "main" and its web view exist
  std::function<bool(CommandCall)> invoke;  // the command dispatcher
  std::function<void(Win32Shell&, const RunEvent&)> on_run_event;
  LinkOpener open_outside;  // web links the guard sends out, new windows of the page
  // The window "main" or its web view could not be made (no WebView2
  // runtime, a refused step): where and with which code. Without a hook the
  // run ends with 101.
  // It is called from the loop, never inside one of the runtime's handlers
  // (a modal box there is unsupported), once per run.
  std::function<void(Win32Shell&, const WebViewFailure&)> on_webview_failed;
  // The code of a failed loader step (no environment factory): what
  // loading WebView2Loader.dll said, or the missing export's.
  HRESULT loader_error = HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
  Win32ShellTiming timing;
  // The session ends (log-off, shut-down, restart): the program's last
  // chance to put its files in order before the system ends it.
  std::function<void(Win32Shell&)> on_session_end;
};

// The Windows desktop shell: the window "main" with a WebView2 web view
// showing the embedded page under http://zelvik.localhost, the page bridge
// over the page's POSTs, the navigation guard and the message loop. Main
// thread only, except events().
class Win32Shell {
 public:
  // `environment` makes the web view's environment (the loader's, or a test's
  // stand-in); the web view keeps its own data in `user_data_folder`.
  Win32Shell(const AppContext& context, Win32ShellHooks hooks, EnvironmentFactory environment,
             std::wstring user_data_folder);
  ~Win32Shell();
  Win32Shell(const Win32Shell&) = delete;
  Win32Shell& operator=(const Win32Shell&) = delete;

  // Creates the window "main" and starts its web view; once the view exists
  // and the start page is on its way, runs the setup hook, shows the window
  // and runs the message loop until an exit is asked for. A failed window or
  // web view goes to on_webview_failed instead, with no setup. Returns the
  // exit code.
  int run();

  // Gives the keyboard focus to the page, as the window "main" is shown,
  // restored or activated (the web view is a window of its own inside it).
  void focus_web_view();

  // Ends the loop with this code.
  void request_exit(int code);

  // The last resort of opening a link: the window "external" on it, titled
  // with its host, a plain web view of the same runtime that knows nothing
  // of the page or its bridge; a second link goes to the same window. Main
  // thread only; fails while there is no web view runtime.
  Status open_external_window(const ParsedLink& link);
  HWND external_window() const { return external_; }

  HWND main_window() const { return window_; }
  // Null until the web view exists, and again once the window is gone.
  ICoreWebView2Controller* controller() const { return controller_.Get(); }
  ICoreWebView2* view() const { return view_.Get(); }
  // Where the web view goes in the window "main": its client area, less the
  // resizing border of a frameless window.
  RECT view_bounds() const;
  EventSink& events() { return app_events(); }
  const AppContext& context() const { return context_; }

  // The window "main"'s inner size at creation: the definition's logical
  // pixels at this DPI.
  static SIZE inner_size_at(const WindowDefinition& definition, UINT dpi);

  // For a second start while this thread's launcher is still starting:
  // brings its failed start's message box to the front, or else shows its
  // window "main" with whatever the page shows yet. Main thread.
  static void bring_start_forward();

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK external_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  void release_external();
  LRESULT on_message(UINT message, WPARAM w, LPARAM l);
  LRESULT on_external_message(HWND window, UINT message, WPARAM w, LPARAM l);
  void create_main_window();
  void start_web_view();
  HRESULT environment_ready(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT controller_ready(HRESULT result, ICoreWebView2Controller* controller);
  HRESULT script_added(int generation, HRESULT result);
  void fit_view();
  void web_view_failed(WebViewStep step, HRESULT result);
  void await_step(WebViewStep step);
  void step_answered();
  void step_timed_out();
  void page_shown();
  void open_outside_later(std::string_view url);
  void on_external_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void release_web_view();
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void recreate_web_view();
  void wait_for_page_start();
  bool window_operation(std::string_view key);
  HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);

  const AppContext& context_;
  Win32ShellHooks hooks_;
  EnvironmentFactory environment_factory_;
  std::wstring user_data_folder_;
  PageBridge bridge_;
  HWND window_ = nullptr;
  HICON icon_ = nullptr;
  int exit_code_ = 0;
  bool exit_requested_ = false;
  bool page_started_ = false;  // the start page's first navigation is under way
  bool recreated_ = false;     // the one re-creation after the browser process ended
  bool failure_reported_ = false;
  std::optional<WebViewStep> awaited_;                     // the start's step whose answer is due
  std::chrono::steady_clock::time_point page_shown_at_{};  // by the view made last
  int unresponsive_reports_ = 0;                           // of the renderer, since it last answered
  std::chrono::steady_clock::time_point unresponsive_since_{}, unresponsive_last_{};
  // Jobs queued for the loop run only while this is held.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  int generation_ = 0;         // which web view the completions in flight belong to
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  std::vector<std::function<void()>> unsubscribe_;
  HWND external_ = nullptr;
  std::string external_url_;  // what the window "external" shows once its view exists
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> external_controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> external_view_;
  std::vector<std::function<void()>> external_unsubscribe_;
};

}  // namespace zelvik
