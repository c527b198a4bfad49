#include "shell/win32/main_thread.hpp"

#include <windows.h>

#include <deque>
#include <mutex>
#include <utility>

#include "shell/win32/callback_guard.hpp"

namespace zelvik {
namespace {

constexpr UINT kRunJobs = WM_APP + 1;

std::mutex queue_mutex;
std::deque<std::function<void()>> queued;
HWND queue_window = nullptr;

// One wake-up is pending whenever jobs wait and no loop is about to take
// them: a job that opens a modal loop (a dialog, a window being moved) keeps
// this loop from its next job, so the next job's wake-up is posted before it
// runs, and the modal loop takes the rest.
void run_queued() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(queue_mutex);
      if (queued.empty()) return;
      job = std::move(queued.front());
      queued.pop_front();
      if (!queued.empty()) PostMessageW(queue_window, kRunJobs, 0, 0);
    }
    // The jobs run inside this window's procedure: an exception would cross
    // the system's frames, so it is recorded and the next job still runs.
    guard_callback(job, [] {});
  }
}

LRESULT CALLBACK queue_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == kRunJobs) {
    run_queued();
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

}  // namespace

void start_main_thread_queue() {
  std::lock_guard lock(queue_mutex);
  if (queue_window) return;
  WNDCLASSW type{};
  type.lpfnWndProc = queue_procedure;
  type.hInstance = GetModuleHandleW(nullptr);
  type.lpszClassName = L"ZelvikMainThreadQueue";
  RegisterClassW(&type);
  queue_window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 type.hInstance, nullptr);
  if (!queued.empty()) PostMessageW(queue_window, kRunJobs, 0, 0);
}

void run_on_main(std::function<void()> job) {
  std::lock_guard lock(queue_mutex);
  const bool wake = queued.empty();
  queued.push_back(std::move(job));
  if (wake && queue_window) PostMessageW(queue_window, kRunJobs, 0, 0);
}

}  // namespace zelvik
