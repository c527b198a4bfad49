#pragma once
#include <functional>

namespace zelvik {

// Queues `job` for the GTK main thread; callable from any thread. Jobs run in
// the order they were queued.
void run_on_main(std::function<void()> job);

}  // namespace zelvik
