#pragma once
#include <chrono>

namespace zelvik {

// The launcher is to end (the player closed its window, quit from the tray,
// the session ends, an update asks): marks it (quitting_flag), so that no
// game starts any more, and cancels the launch and its downloads
// (launch_cancel_flag), at once, while the window's destruction and the end
// steps are still to come. Callable from any thread, more than once.
void mark_launcher_ending();

// The launcher's window is gone and the process is ending. Marks it
// (quitting_flag), so that no game starts any more and every later check of
// the launch's cancel says so; cancels the launch and its downloads
// (launch_cancel_flag); and drops the commands queued and not yet begun (and
// later ones). Jobs that already run go on until they notice, and the file
// work they hand the blocking pool still runs, so that what they cancel is
// put in order.
void stop_background_work();

// Waits up to `limit` for the running jobs of the worker pool to end, then
// closes the blocking pool (what is queued there is dropped) and waits, within
// the same limit, for its running jobs; true when they all ended in time.
// Work that stops at the cancel ends in about the time the player's own
// cancel takes; the limit is for work that does not stop.
bool wait_for_background_work(std::chrono::milliseconds limit);

// How long the end of the process waits for work still running (a launch
// noticing its cancel, a download stopping); what has not ended by then ends
// with the process. Shorter than a new start's hand-over limit, so that a
// start made meanwhile finds this launcher gone and becomes the launcher.
inline constexpr std::chrono::milliseconds kExitWorkLimit{3000};

}  // namespace zelvik
