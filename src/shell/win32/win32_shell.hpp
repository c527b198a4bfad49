#pragma once
#include <WebView2.h>
#include <windows.h>
#include <wrl/client.h>

#include <functional>
#include <memory>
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

// What the program plugs into the shell.
struct Win32ShellHooks {
  std::function<void(Win32Shell&)> setup;   // once the window "main" and its web view exist
  std::function<bool(CommandCall)> invoke;  // the command dispatcher
  std::function<void(Win32Shell&, const RunEvent&)> on_run_event;
  LinkOpener open_outside;  // web links the guard sends out, new windows of the page
  // The window "main" or its web view could not be made (no WebView2
  // runtime, a refused step): where and with which code. Without a hook the
  // run ends with 101.
  std::function<void(Win32Shell&, const WebViewFailure&)> on_webview_failed;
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
  bool page_started_ = false;  // the start page's Navigate went out
  bool recreated_ = false;     // the one re-creation after the browser process ended
  int generation_ = 0;         // which web view the completions in flight belong to
  Microsoft::WRL::ComPtr<ICoreWebView2Environment> environment_;
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> view_;
  std::vector<std::function<void()>> unsubscribe_;
  HWND external_ = nullptr;
  std::string external_url_;  // what the window "external" shows once its view exists
  Microsoft::WRL::ComPtr<ICoreWebView2Controller> external_controller_;
  Microsoft::WRL::ComPtr<ICoreWebView2> external_view_;
};

}  // namespace zelvik
