#include "app/windows/main_window.hpp"

#include <memory>

#include "engine/core/runtime/app_exit_request.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "shell/model/main_window_visibility.hpp"
#include "shell/model/run_events.hpp"
#include "shell/model/tray_menu.hpp"
#include "shell/model/window_geometry.hpp"
#include "shell/win32/delayed_job.hpp"
#include "shell/win32/folder_picker.hpp"
#include "shell/win32/main_thread.hpp"
#include "shell/win32/main_window_subclass.hpp"
#include "shell/win32/tray_icon.hpp"
#include "shell/win32/webview_refresh.hpp"
#include "shell/win32/win32_main_window.hpp"
#include "shell/win32/win32_shell.hpp"

namespace zelvik {

std::atomic<Win32Shell*> app_handle_cell{nullptr};

namespace {

// The tray icon, from the setup until the shell goes.
std::unique_ptr<TrayIcon> tray;

using WindowOperation = void (*)(MainWindowHandle*, EventSink&);
constexpr WindowOperation kShow = show_main_window;
constexpr WindowOperation kHide = hide_main_window;
constexpr WindowOperation kShowIfHidden = show_main_window_if_hidden;

// `operation(window or null, events)` on the window "main".
template <typename Operation>
void with_main_window(Win32Shell& shell, Operation operation) {
  if (HWND native = shell.main_window()) {
    Win32MainWindow window(native);
    operation(&window, shell.events());
  } else {
    operation(nullptr, shell.events());
  }
}

template <WindowOperation operation>
void on_main_window(Win32Shell& shell) {
  with_main_window(shell, operation);
  // A window brought back takes typing at once: the focus goes on to the page.
  HWND native = shell.main_window();
  if (operation != kHide && native && IsWindowVisible(native) && !IsIconic(native)) shell.focus_web_view();
}

// From any thread: the operation on the main thread, once the window is hooked.
template <WindowOperation operation>
void request_on_main() {
  run_on_main([] {
    if (Win32Shell* shell = app_handle_cell.load()) on_main_window<operation>(*shell);
  });
}

// The web view's visibility follows the window's, on the main thread.
void set_webview_visible(bool visible) {
  if (quitting_flag.load() || !app_handle_cell.load()) return;
  run_on_main([visible] {
    Win32Shell* shell = app_handle_cell.load();
    if (!shell || !shell->main_window()) return;
    if (ICoreWebView2Controller* controller = shell->controller())
      controller->put_IsVisible(visible ? TRUE : FALSE);
  });
}

// The launcher is ending: its window goes off the screen at once, while the
// system destroys it and the end steps run. The launcher is quitting, so the
// visibility rules do nothing any more: the window is hidden directly.
void leave_the_screen() {
  if (Win32Shell* shell = app_handle_cell.load(); shell && shell->main_window())
    ShowWindow(shell->main_window(), SW_HIDE);
}

// The refit of a display change, then the web view's refresh (a window
// whose visibility cannot be asked counts as visible).
void refit_main_window() {
  Win32Shell* shell = app_handle_cell.load();
  if (!shell || !shell->main_window()) return;
  Win32MainWindow window(shell->main_window());
  refit_window(window);
  if (ICoreWebView2Controller* controller = shell->controller()) {
    refresh_webview_controller(controller, window.is_visible().value_or(true), shell->view_bounds());
  }
}

}  // namespace

DisplayChanges& display_changes() {
  static DisplayChanges changes(
      {run_on_main_after, [] { return app_handle_cell.load() != nullptr; }, refit_main_window});
  return changes;
}

void show_main_window(Win32Shell& shell) { on_main_window<kShow>(shell); }

void hide_main_window(Win32Shell& shell) { on_main_window<kHide>(shell); }

void show_main_window_if_hidden(Win32Shell& shell) { on_main_window<kShowIfHidden>(shell); }

void fit_main_window(Win32Shell& shell) {
  if (!shell.main_window()) return;
  Win32MainWindow window(shell.main_window());
  fit_window(window);
}

void hook_main_window(Win32Shell& shell) {
  HWND window = shell.main_window();
  if (!window) return;
  Win32Shell* empty = nullptr;
  if (!app_handle_cell.compare_exchange_strong(empty, &shell)) return;
  install_main_window_subclass(
      window,
      {[](bool minimized) {
         display_changes().on_minimized_changed(minimized);
         set_webview_visible(!minimized);
       },
       [](bool shown) { set_webview_visible(shown && !display_changes().main_window_minimized_flag.load()); },
       [] { display_changes().on_display_changed(); },
       [] {
         // Nothing asks for an exit here: the window's destruction does.
         on_run_event({RunEventKind::CloseRequested, "main"}, [](int) {});
         leave_the_screen();
       }});
  install_main_window_requests({request_on_main<kHide>, request_on_main<kShowIfHidden>});
}

void build_tray(Win32Shell& shell, const TrayIcon::Seams& seams) {
  TrayMenuActions actions{[&shell] { show_main_window(shell); }, &shell.events(), run_on_main_after,
                          [&shell](int code) {
                            shell.request_exit(code);
                            leave_the_screen();
                          }};
  // The window's own icon: the context's default window icon.
  const auto icon =
      shell.main_window()
          ? reinterpret_cast<HICON>(SendMessageW(shell.main_window(), WM_GETICON, ICON_SMALL, 0))
          : nullptr;
  tray = TrayIcon::build(shell.context().product_title, icon,
                         {[&shell] { show_main_window(shell); },
                          [actions](std::string_view id) { on_tray_menu_event(id, actions); }},
                         seams);
  if (tray) tray_present_flag.store(true);
}

void install_folder_picker(Win32Shell& shell) {
  folder_picker.set([&shell](std::string title, FolderAnswerFn answer) {
    run_on_main([&shell, title = std::move(title), answer = std::move(answer)] {
      auto chosen = pick_folder_modal(shell.main_window(), title);
      answer(chosen ? std::move(*chosen) : std::nullopt);
    });
  });
}

void release_main_window() {
  tray.reset();
  install_main_window_requests({});
  install_app_exit_request({});
  folder_picker.clear();
  app_handle_cell.store(nullptr);
}

}  // namespace zelvik
