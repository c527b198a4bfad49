#include "engine/core/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>

namespace zelvik {
namespace {

// Holds each caller until `count` callers have come. A mutex and a condition
// variable rather than std::latch: with MinGW's libstdc++ 12 a latch's wait
// can miss its wake-up and never return.
class Meeting {
 public:
  explicit Meeting(int count) : missing_(count) {}
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--missing_ == 0) all_here_.notify_all();
    all_here_.wait(lock, [this] { return missing_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_here_;
  int missing_;
};

TEST(WorkerPool, RunsJobsConcurrentlyAndSurvivesAThrowingJob) {
  std::atomic<int> failures{0};
  WorkerPool::set_failure_handler([&](std::exception_ptr) { ++failures; });
  std::promise<void> after_throw;
  std::atomic<int> done{0};
  {
    // Before the pool: a worker may still be leaving the meeting while the
    // pool is joined.
    Meeting both(2);
    WorkerPool pool(2);
    for (int i = 0; i < 2; ++i) {
      pool.post([&] {
        both.arrive_and_wait();  // only completes when two jobs run at once
        ++done;
      });
    }
    pool.post([] { throw std::runtime_error("job failed"); });
    pool.post([&] { after_throw.set_value(); });
    after_throw.get_future().wait();  // the pool goes on after a throwing job
  }
  EXPECT_EQ(done.load(), 2);
  EXPECT_EQ(failures.load(), 1);
  WorkerPool::set_failure_handler(nullptr);
}

// Ending a pool while its workers wait for work returns every time: a stop
// that raced a waking worker once hung the end now and then on Windows.
TEST(WorkerPool, EndsWhileItsWorkersWaitEveryTime) {
  for (int round = 0; round < 300; ++round) {
    std::promise<void> ran;
    WorkerPool pool(4);
    pool.post([&] { ran.set_value(); });
    ran.get_future().wait();  // the workers are up; the others wait for work
  }
}

TEST(WorkerPool, DestructionFinishesQueuedJobs) {
  std::atomic<int> ran{0};
  {
    WorkerPool pool(1);
    for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 100);
}

// The launcher's exit: what waits in the queue never runs (and lets go of
// what it holds, so a waiter on its answer wakes), later posts are dropped,
// and the job that runs goes on until it ends, however long the wait.
TEST(WorkerPool, ClosedPoolDropsQueuedAndLaterJobsAndWaitsForTheRunningOne) {
  WorkerPool pool(1);
  std::promise<void> started;
  std::promise<void> finish;
  std::atomic<bool> running_ended{false};
  pool.post([&] {
    started.set_value();
    finish.get_future().wait();
    running_ended = true;
  });
  started.get_future().wait();
  std::atomic<int> ran{0};
  auto answer = std::make_shared<std::promise<int>>();
  auto answered = answer->get_future();
  pool.post([&ran, answer] {
    ++ran;
    answer->set_value(1);
  });
  answer.reset();
  pool.close();
  EXPECT_THROW(answered.get(), std::future_error);  // dropped unrun: its promise broke
  pool.post([&] { ++ran; });

  EXPECT_FALSE(pool.wait_idle(std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  finish.set_value();
  EXPECT_TRUE(pool.wait_idle(std::chrono::steady_clock::now() + std::chrono::seconds(30)));
  EXPECT_TRUE(running_ended.load());
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
}  // namespace zelvik
