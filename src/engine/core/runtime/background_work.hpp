#pragma once
#include <chrono>

namespace zelvik {

// The launcher's window is gone and the process is ending. Marks it
// (quitting_flag), so that no game starts any more and every later check of
// the launch's cancel says so; cancels the launch and its downloads
// (launch_cancel_flag); and drops the work queued on both pools. Jobs that
// already run go on until they notice.
void stop_background_work();

// Waits up to `limit` for the running jobs of both pools to end; true when
// they all did.
bool wait_for_background_work(std::chrono::milliseconds limit);

}  // namespace zelvik
