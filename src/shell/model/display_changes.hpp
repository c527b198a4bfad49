#pragma once
#include <atomic>
#include <chrono>
#include <functional>

#include "shell/model/tray_menu.hpp"

namespace zelvik {

// Changes of the display configuration or the scaling settle for this long
// before the main window is refitted, so a burst of them refits once.
inline constexpr std::chrono::milliseconds kDisplaySettleDelay{600};

// Follows the main window's minimised state and the display changes, and
// refits the window to its monitor once changes have settled: right away when
// the window is on screen, after the restore when it was minimised. Its
// handlers run on the main thread.
class DisplayChanges {
 public:
  struct Seams {
    RunLater later;                      // the settle wait
    std::function<bool()> has_app;       // app_handle_cell is filled
    std::function<void()> refit_window;  // the geometry of the refit, on the main thread
  };

  explicit DisplayChanges(Seams seams) : seams_(std::move(seams)) {}

  // The window was minimised or restored.
  void on_minimized_changed(bool minimized);
  // The monitors, the screen size or the scaling changed.
  void on_display_changed();
  // The refit itself; postponed to the restore while minimised.
  void refit_main_window();

  std::atomic<bool> main_window_minimized_flag{false};
  std::atomic<bool> refit_pending_flag{false};
  std::atomic<bool> refit_scheduled_flag{false};

 private:
  void schedule_refit();
  void settle_display_change();

  Seams seams_;
};

}  // namespace zelvik
