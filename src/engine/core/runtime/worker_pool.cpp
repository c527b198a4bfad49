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
  threads = std::max<size_t>(threads, 1);
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { run(stop); });
  }
}

WorkerPool::~WorkerPool() {
  for (auto& t : threads_) t.request_stop();
  ready_.notify_all();
  threads_.clear();
}

void WorkerPool::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

void WorkerPool::set_failure_handler(std::function<void(std::exception_ptr)> handler) {
  std::lock_guard lock(handler_mutex);
  failure_handler() = std::move(handler);
}

void WorkerPool::run(std::stop_token stop) {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, stop, [this] { return !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and nothing is left to do
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (...) {
      std::function<void(std::exception_ptr)> handler;
      {
        std::lock_guard lock(handler_mutex);
        handler = failure_handler();
      }
      if (handler) handler(std::current_exception());
    }
  }
}

WorkerPool& worker_pool() {
  static WorkerPool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

WorkerPool& blocking_pool() {
  static WorkerPool pool(std::max(8u, 2 * std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace zelvik
