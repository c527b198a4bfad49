#pragma once
#include <functional>
#include <string>

namespace zelvik {

enum class RunEventKind { ExitRequested, Exit, CloseRequested, WindowDestroyed, Other };

struct RunEvent {
  RunEventKind kind = RunEventKind::Other;
  std::string window_label;  // for window events
};

using ExitRequest = std::function<void(int exit_code)>;

// Marks the process as ending (quitting, the launch cancelled) on every exit
// request and on the player's close of the main window (CloseRequested, as
// the player asks, before the window is destroyed), and ends it with code 0
// whenever the main window is destroyed, however the flag stood:
// `request_exit` may be asked again for an end already on its way.
void on_run_event(const RunEvent& event, const ExitRequest& request_exit);

}  // namespace zelvik
