#include "engine/core/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <memory>

namespace zelvik {
namespace {

TEST(WorkerPool, RunsJobsConcurrentlyAndSurvivesAThrowingJob) {
  std::atomic<int> failures{0};
  WorkerPool::set_failure_handler([&](std::exception_ptr) { ++failures; });
  std::promise<void> after_throw;
  std::atomic<int> done{0};
  {
    // Before the pool: a worker may still be leaving the latch while the pool
    // is joined.
    std::latch both(2);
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
