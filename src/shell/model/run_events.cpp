#include "shell/model/run_events.hpp"

#include "engine/core/runtime/background_work.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

void on_run_event(const RunEvent& event, const ExitRequest& request_exit) {
  switch (event.kind) {
    case RunEventKind::ExitRequested:
    case RunEventKind::Exit:
      mark_launcher_ending();
      return;
    case RunEventKind::CloseRequested:
      // The close is the player's request to end: a launch under way stops
      // now, not once the system has destroyed the window (which can take
      // seconds) and its game started meanwhile.
      if (event.window_label == "main") mark_launcher_ending();
      return;
    case RunEventKind::WindowDestroyed:
      // Closing the main window always ends the launcher, even with other
      // windows open, and whoever raised the flag before: the self-update
      // raises it for the restart it is starting, and lowers it again when
      // that start fails, so a close landing meanwhile would otherwise leave
      // a launcher running without its window. Asking twice ends it once.
      if (event.window_label != "main") return;
      quitting_flag.store(true);
      request_exit(0);
      return;
    case RunEventKind::Other:
      return;
  }
}

}  // namespace zelvik
