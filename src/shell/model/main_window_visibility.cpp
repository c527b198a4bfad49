/*
 * Moves the main window on and off the screen and reports the outcome to the page. Showing and
 * hiding both end in the same event, and both stop early when the launcher is quitting or has no
 * window. tray_present_flag decides between hiding and minimising.
 */
#include "shell/model/main_window_visibility.hpp"

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

void emit_window_visibility(EventSink& events, bool visible) {
  events.emit(kWindowVisibilityEvent, visible ? "true" : "false");
}

void show_main_window(MainWindowHandle* window, EventSink& events) {
  if (quitting_flag.load() || !window) return;
  window->show();
  window->unminimize();
  // Raised above every window for the moment it takes the focus; a window the
  // player keeps on top stays so.
  const bool raised = !window->is_always_on_top().value_or(false);
  if (raised) window->set_always_on_top(true);
  window->focus();
  if (raised) window->set_always_on_top(false);
  emit_window_visibility(events, true);
}

void hide_main_window(MainWindowHandle* window, EventSink& events) {
  if (quitting_flag.load() || !window) return;
  if (tray_present_flag.load()) {
    window->hide();
  } else {
    window->minimize();
  }
  emit_window_visibility(events, false);
}

void show_main_window_if_hidden(MainWindowHandle* window, EventSink& events) {
  if (quitting_flag.load() || !window) return;
  // A failed query counts as visible and not minimised, so an unknown state leaves the window
  // alone.
  if (!window->is_visible().value_or(true) || window->is_minimized().value_or(false)) {
    show_main_window(window, events);
  }
}

void on_tray_presence_changed(bool present, MainWindowHandle* window, EventSink& events) {
  // Stored even without a window or while quitting, since hide_main_window reads it later.
  tray_present_flag.store(present);
  if (!present && window && !window->is_visible().value_or(true)) show_main_window(window, events);
}

}  // namespace zelvik
