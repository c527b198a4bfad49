#include "shell/model/run_events.hpp"

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

void on_run_event(const RunEvent& event, const ExitRequest& request_exit) {
  switch (event.kind) {
    case RunEventKind::ExitRequested:
    case RunEventKind::Exit:
      quitting_flag.exchange(true);
      return;
    case RunEventKind::WindowDestroyed:
      // Closing the main window always ends the launcher, even with other windows open.
      if (event.window_label == "main" && !quitting_flag.exchange(true)) request_exit(0);
      return;
    case RunEventKind::Other:
      return;
  }
}

}  // namespace zelvik
