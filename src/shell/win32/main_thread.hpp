#pragma once
#include <functional>

namespace zelvik {

// The Windows shell's main thread: the one that made the first window and
// runs the message loop. Call once, on that thread, before the first job is
// queued; jobs queued before it wait for it.
void start_main_thread_queue();

// Queues `job` for the main thread; callable from any thread. Jobs run in
// the order they were queued, from the message loop (also from a modal one,
// such as a window being moved: they go through a window's messages).
void run_on_main(std::function<void()> job);

}  // namespace zelvik
