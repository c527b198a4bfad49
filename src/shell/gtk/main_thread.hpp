#pragma once
#include <chrono>
#include <exception>
#include <functional>

namespace zelvik {

// Queues `job` for the GTK main thread; callable from any thread. Jobs run in
// the order they were queued; called on the main thread inside the loop, the
// job runs at once. A job only ever runs on the main thread, inside the loop:
// once the loop has ended it is dropped unrun.
void run_on_main(std::function<void()> job);

// Runs `job` on the main thread once `delay` has passed; callable from any thread.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> job);

// The loop has ended (called on the main thread once it returns): the jobs
// still queued are dropped unrun (destroyed, so a promise they hold breaks),
// and so is every job queued from now on.
void end_main_thread_jobs();

// Runs `release` on the main thread, from any thread: at once there, through
// the loop while it runs (also when the loop ends first, dropping it), and
// once the loop has ended, by run_late_releases. For what only the main
// thread may let go of (a web view's request), whichever thread drops it.
void release_on_main(std::function<void()> release);

// Runs, on the main thread after the loop, the releases other threads asked
// for since its end. Called once the work that could ask has ended; those
// asked for later still are kept until the process ends.
void run_late_releases();

// Where an exception escaping a main-thread job goes (the panic record ends
// the process). Without a handler it is dropped and the loop goes on.
void set_main_thread_failure_handler(std::function<void(std::exception_ptr)> handler);

}  // namespace zelvik
