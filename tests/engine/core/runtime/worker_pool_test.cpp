#include "engine/core/runtime/worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>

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

}  // namespace
}  // namespace zelvik
