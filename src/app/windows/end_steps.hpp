#pragma once
#include <chrono>

namespace zelvik {

// The launcher's last steps once its window is gone, or the session ends:
// what runs in the background is stopped and waited for up to `limit` (a
// cancelled download takes its part file away), then the argument files a
// game was started with go (the token never stays on the disk).
void run_end_steps(std::chrono::milliseconds limit);

}  // namespace zelvik
