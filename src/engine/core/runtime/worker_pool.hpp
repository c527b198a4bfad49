#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvik {

// A fixed set of threads running posted jobs in order of arrival. An exception
// that escapes a job is caught at the job's boundary and handed to the
// pool's failure handler, so one failing job never ends the process.
class WorkerPool {
 public:
  explicit WorkerPool(size_t threads);
  ~WorkerPool();  // finishes queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> job);

  // Called with the escaped exception; by default it is dropped.
  static void set_failure_handler(std::function<void(std::exception_ptr)> handler);

 private:
  void run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any ready_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> threads_;
};

// The process's pool for long commands and background tasks.
WorkerPool& worker_pool();
// The process's pool for file-heavy blocking steps.
WorkerPool& blocking_pool();

}  // namespace zelvik
