#include "engine/core/runtime/background_work.hpp"

#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/worker_pool.hpp"

namespace zelvik {

void mark_launcher_ending() {
  // In this order: a launch that clears its cancel flag and then finds the
  // launcher not yet quitting has cleared it before it is raised here.
  quitting_flag.store(true);
  launch_cancel_flag.store(true);
}

void stop_background_work() {
  mark_launcher_ending();
  // No queued command starts any more. The blocking pool stays open: the
  // commands still running hand it the clean-up of what they cancel (a part
  // file closed and removed, a copy rolled back), and they end only once it
  // has run.
  worker_pool().close();
}

bool wait_for_background_work(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The worker pool first: its jobs are what wait for the blocking pool's.
  const bool workers = worker_pool().wait_idle(deadline);
  // Nothing is left to hand it clean-up now; what would still come is dropped.
  blocking_pool().close();
  return blocking_pool().wait_idle(deadline) && workers;
}

}  // namespace zelvik
