#include "shell/win32/main_thread.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zelvik {
namespace {

constexpr const wchar_t* kBoxTitle = L"main-thread queue probe";

// Closes the probe's box once `done` is set, or at the bound; tells which it was.
class BoxCloser {
 public:
  BoxCloser()
      : thread_([this] {
          std::unique_lock lock(mutex_);
          timed_out_ = !changed_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; });
          lock.unlock();
          // The box may still be on its way up: look for it until it is there.
          for (int tries = 0; tries < 500; ++tries) {
            if (HWND box = FindWindowW(L"#32770", kBoxTitle)) {
              PostMessageW(box, WM_CLOSE, 0, 0);
              return;
            }
            Sleep(10);
          }
        }) {}
  ~BoxCloser() { thread_.join(); }

  void done() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }
  bool timed_out() {
    std::lock_guard lock(mutex_);
    return timed_out_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool timed_out_ = false;
  std::thread thread_;
};

// A job that runs a real modal loop (a message box, as the folder picker's
// dialog has one) with a job queued behind it on the main thread and one
// queued from another thread while the box is up: both run inside the box's
// loop, not after it closed.
TEST(MainThreadQueue, JobsQueuedBehindAJobInAModalLoopRunInsideThatLoop) {
  start_main_thread_queue();
  BoxCloser closer;
  bool in_box = false, box_closed = false;
  int inside = 0, ran = 0;
  auto later = [&] {
    ++ran;
    if (in_box) ++inside;
    if (ran == 2) closer.done();
  };
  run_on_main([&] {
    in_box = true;
    std::thread other([&] { run_on_main(later); });
    other.join();
    MessageBoxW(nullptr, L"probe", kBoxTitle, MB_OK);
    in_box = false;
    box_closed = true;
  });
  run_on_main(later);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  MSG message;
  while (!box_closed && std::chrono::steady_clock::now() < deadline) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  ASSERT_TRUE(box_closed) << "the probe's box never closed";
  EXPECT_FALSE(closer.timed_out()) << "the later jobs did not run while the box was up";
  EXPECT_EQ(inside, 2) << "jobs run inside the box's loop";
}

}  // namespace
}  // namespace zelvik
