#pragma once
#include <chrono>
#include <functional>

namespace zelvik {

// Queues `job` for the main thread once `delay` has passed (a timer of the
// system's thread pool; the job itself runs from the message loop, as
// run_on_main's do). Callable from any thread.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> job);

}  // namespace zelvik
