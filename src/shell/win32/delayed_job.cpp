#include "shell/win32/delayed_job.hpp"

#include <windows.h>

#include <memory>
#include <mutex>

#include "shell/win32/main_thread.hpp"

namespace zelvik {
namespace {

struct Pending {
  std::function<void()> job;
  HANDLE timer = nullptr;
  // Held while the timer is made, so that a timer due at once finds its handle.
  std::mutex made;
};

void CALLBACK on_due(PVOID context, BOOLEAN) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(context));
  { std::lock_guard wait_for_the_handle(pending->made); }
  // The timer is deleted from the pool's own thread without waiting for this
  // very callback to return (which would wait for ever).
  DeleteTimerQueueTimer(nullptr, pending->timer, nullptr);
  run_on_main(std::move(pending->job));
}

}  // namespace

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  auto pending = std::make_unique<Pending>();
  pending->job = std::move(job);
  Pending* raw = pending.get();
  std::unique_lock making(raw->made);
  if (CreateTimerQueueTimer(&raw->timer, nullptr, on_due, raw, static_cast<DWORD>(delay.count()), 0,
                            WT_EXECUTEONLYONCE)) {
    pending.release();  // on_due owns it now
  } else {
    making.unlock();
    run_on_main(std::move(pending->job));  // no timer: at once rather than never
  }
}

}  // namespace zelvik
