/*
 * Ties the window operations, the display-change tracker and the tray to the shell's native
 * window. app_handle_cell is the switch that deferred work shares: hook_main_window fills it,
 * release_main_window empties it, and jobs sent to the main thread load it when they run, so a
 * request that comes too early or too late does nothing. Calls that already hold a Shell, such as
 * those of the tray menu, do not consult the cell.
 */
#include "app/main_window.hpp"

#include "engine/core/runtime/app_exit_request.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "shell/gtk/gtk_main_window.hpp"
#include "shell/gtk/main_thread.hpp"
#include "shell/gtk/shell.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/model/window_geometry.hpp"

namespace zelvik {

std::atomic<Shell*> app_handle_cell{nullptr};

namespace {

using WindowOperation = void (*)(MainWindowHandle*, EventSink&);
// These names are overloaded; the pointer type picks the version that takes a window handle and
// the events.
constexpr WindowOperation kShow = show_main_window;
constexpr WindowOperation kHide = hide_main_window;
constexpr WindowOperation kShowIfHidden = show_main_window_if_hidden;

// Applies the refit geometry to the window "main"; the web view follows its
// window's size and visibility by itself.
void refit_main_window() {
  Shell* shell = app_handle_cell.load();
  if (!shell || !shell->main_window()) return;
  GtkMainWindow window(shell->main_window());
  refit_window(window);
}

// `operation(window or null, events)` on the window "main".
template <typename Operation>
void with_main_window(Shell& shell, Operation operation) {
  // Without a native window the operation still runs, with a null handle. The wrapper lives only
  // for this call, so an operation must not keep the pointer.
  if (GtkWindow* native = shell.main_window()) {
    GtkMainWindow window(native);
    operation(&window, shell.events());
  } else {
    operation(nullptr, shell.events());
  }
}

template <WindowOperation operation>
void on_main_window(Shell& shell) {
  with_main_window(shell, operation);
}

// From any thread: the operation on the main thread, once the window is hooked.
template <WindowOperation operation>
void request_on_main() {
  run_on_main([] {
    // Looked up when the job runs, not when it is requested, as the shell may go in between.
    if (Shell* shell = app_handle_cell.load()) on_main_window<operation>(*shell);
  });
}

void on_display_signal() { display_changes().on_display_changed(); }

}  // namespace

DisplayChanges& display_changes() {
  static DisplayChanges changes(
      {run_on_main_after, [] { return app_handle_cell.load() != nullptr; }, refit_main_window});
  return changes;
}

void show_main_window(Shell& shell) { on_main_window<kShow>(shell); }

void hide_main_window(Shell& shell) { on_main_window<kHide>(shell); }

void show_main_window_if_hidden(Shell& shell) { on_main_window<kShowIfHidden>(shell); }

void fit_main_window(Shell& shell) {
  if (!shell.main_window()) return;
  GtkMainWindow window(shell.main_window());
  fit_window(window);
}

void hook_main_window(Shell& shell) {
  GtkWindow* window = shell.main_window();
  if (!window) return;
  Shell* empty = nullptr;
  // While the cell is filled a second call stops here, so no signal is connected twice. The window
  // is checked earlier, so a shell without one leaves the cell empty.
  if (!app_handle_cell.compare_exchange_strong(empty, &shell)) return;
  g_signal_connect(
      window, "window-state-event",
      G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer) -> gboolean {
        // The new state holds the iconified bit on other changes too, such as a maximise; the mask
        // keeps those from being reported as minimising or restoring.
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
          display_changes().on_minimized_changed((event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0);
        }
        // FALSE lets the event go on to other handlers.
        return FALSE;
      }),
      nullptr);
  g_signal_connect(window, "notify::scale-factor",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { on_display_signal(); }), nullptr);
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  for (const char* signal : {"monitors-changed", "size-changed"}) {
    g_signal_connect(screen, signal, G_CALLBACK(+[](GdkScreen*, gpointer) { on_display_signal(); }), nullptr);
  }
  // Installed after the cell is filled, so the first request already finds the shell.
  install_main_window_requests({request_on_main<kHide>, request_on_main<kShowIfHidden>});
}

void build_tray(Shell& shell) {
  // The tray's callbacks keep copies of these actions, which refer to the shell and its events;
  // the shell must therefore outlive the callbacks.
  TrayMenuActions actions{[&shell] { show_main_window(shell); }, &shell.events(), run_on_main_after,
                          [&shell](int code) { shell.request_exit(code); }};
  auto tray = TrayIcon::build(
      shell.context().identifier, shell.context().product_title, shell.context().default_window_icon,
      {[actions](std::string_view id) { on_tray_menu_event(id, actions); },
       [&shell](bool connected) {
         with_main_window(shell, [connected](MainWindowHandle* window, EventSink& events) {
           on_tray_presence_changed(connected, window, events);
         });
       }});
  if (tray) shell.adopt(std::shared_ptr<TrayIcon>(std::move(tray)));
}

void release_main_window() {
  install_main_window_requests({});
  install_app_exit_request({});
  folder_picker.clear();
  // Covers jobs that were queued before the requests were taken away: they load null and do
  // nothing.
  app_handle_cell.store(nullptr);
}

}  // namespace zelvik
