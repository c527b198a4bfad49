/*
 * Threads share one queue: post() appends a job under mutex_ and wakes a thread, and run(), the
 * loop of each thread, takes the front job and calls it with no lock held. close() empties the
 * queue but leaves the threads alive, while the destructor sets stopping_ and joins them once the
 * queue has drained. wait_idle() watches the queue and running_ together.
 */
#include "engine/core/runtime/worker_pool.hpp"

#include <algorithm>

namespace zelvik {

namespace {
std::mutex handler_mutex;
std::function<void(std::exception_ptr)>& failure_handler() {
  static std::function<void(std::exception_ptr)> handler;
  return handler;
}
}  // namespace

WorkerPool::WorkerPool(size_t threads) {
  // A request for 0 threads still gets one, or posted jobs would never run.
  threads = std::max<size_t>(threads, 1);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] { run(); });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;  // the job goes with this frame, outside the lock
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkerPool::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(jobs_);
  }
  // Destroyed outside the lock: a dropped job may wake a waiter that posts.
  dropped.clear();
  // Dropping the queue can make the pool idle with no job ending, so run() would not wake the
  // waiters.
  idle_.notify_all();
}

bool WorkerPool::wait_idle(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return idle_.wait_until(lock, deadline, [this] { return running_ == 0 && jobs_.empty(); });
}

void WorkerPool::set_failure_handler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(handler_mutex);
  failure_handler() = std::move(handler);
}

void WorkerPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing is left to do
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Taken and counted under one lock, so wait_idle() never finds the queue empty and running_
      // at 0 with this job still in hand.
      ++running_;
    }
    try {
      job();
    } catch (...) {
      std::function<void(std::exception_ptr)> handler;
      {
        std::lock_guard lock(handler_mutex);
        // Copied out, so the handler runs without the lock and may itself call
        // set_failure_handler().
        handler = failure_handler();
      }
      if (handler) handler(std::current_exception());
    }
    job = nullptr;  // what the job holds goes before it counts as ended
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    idle_.notify_all();
  }
}

WorkerPool& worker_pool() {
  // hardware_concurrency() may answer 0 when it does not know; the floor of 4 covers that.
  static WorkerPool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace zelvik
