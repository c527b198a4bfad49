/*
 * Merges bursts of display changes into one delayed refit, steered by three flags. A change while
 * minimised only marks the refit as owed, and the restore then schedules it.
 */
#include "shell/model/display_changes.hpp"

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

void DisplayChanges::on_minimized_changed(bool minimized) {
  main_window_minimized_flag.store(minimized);
  if (!minimized && refit_pending_flag.exchange(false)) schedule_refit();
}

void DisplayChanges::on_display_changed() {
  if (main_window_minimized_flag.load()) {
    refit_pending_flag.store(true);
  } else {
    schedule_refit();
  }
}

void DisplayChanges::schedule_refit() {
  // One waiting task covers every change that arrives while it waits.
  if (refit_scheduled_flag.exchange(true)) return;
  if (!seams_.has_app()) {
    refit_scheduled_flag.store(false);
    return;
  }
  seams_.later(kDisplaySettleDelay, [this] { settle_display_change(); });
}

void DisplayChanges::settle_display_change() {
  // Cleared before the refit, so a change from here on gets a task of its own.
  refit_scheduled_flag.store(false);
  if (quitting_flag.load()) return;
  refit_main_window();
}

void DisplayChanges::refit_main_window() {
  // Checked again because the window may have been minimised during the settle wait.
  if (main_window_minimized_flag.load()) {
    refit_pending_flag.store(true);
    return;
  }
  seams_.refit_window();
}

}  // namespace zelvik
