#pragma once
#include <atomic>
#include <optional>

#include "engine/core/runtime/event_sink.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// The window "main" as the visibility operations use it. Requests that fail
// are dropped; queries that fail answer nothing.
class MainWindowHandle {
 public:
  virtual ~MainWindowHandle() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual void set_always_on_top(bool on) = 0;
  virtual std::optional<bool> is_always_on_top() = 0;
  virtual std::optional<bool> is_visible() = 0;
  virtual std::optional<bool> is_minimized() = 0;
};

inline constexpr const char* kWindowVisibilityEvent = "window-visibility";

void emit_window_visibility(EventSink& events, bool visible);

// The only ways the window "main" leaves or comes back to the screen; main
// thread. `window` is null when there is no window "main". All do nothing
// once the launcher is quitting.
//
// Shows, restores and focuses the window (on top of all others for that
// moment), then tells the page "window-visibility" true.
void show_main_window(MainWindowHandle* window, EventSink& events);
// Hides the window when a tray host shows the icon, else minimises it; then
// "window-visibility" false.
void hide_main_window(MainWindowHandle* window, EventSink& events);
// show_main_window, but only for a window that is hidden or minimised.
void show_main_window_if_hidden(MainWindowHandle* window, EventSink& events);
// A tray host came or went: sets tray_present_flag. When it goes while the
// window is hidden, the icon that could bring it back is gone with it, so the
// window is shown.
void on_tray_presence_changed(bool present, MainWindowHandle* window, EventSink& events);

}  // namespace zelvik
