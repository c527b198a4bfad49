#pragma once
#include <chrono>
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

  // Queues the job; once the pool is closed the job is dropped unrun.
  void post(std::function<void()> job);

  // The process is ending: the queued jobs are dropped unrun (destroyed, so a
  // promise they hold breaks and its waiter wakes) and later posts too. Jobs
  // that run already go on.
  void close();

  // Waits until no job runs or `deadline` passes; true when none runs.
  bool wait_idle(std::chrono::steady_clock::time_point deadline);

  // Called with the escaped exception; by default it is dropped.
  static void set_failure_handler(std::function<void(std::exception_ptr)> handler);

 private:
  void run();

  // A flag under the mutex and a plain condition variable, not std::jthread's
  // stop tokens: MinGW's libstdc++ 12 ends a stop callback with a semaphore
  // wait that can miss its wake-up, so a pool's end could hang on Windows.
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  size_t running_ = 0;
  bool closed_ = false;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The process's pool for long commands and background tasks.
WorkerPool& worker_pool();
// The process's pool for file-heavy blocking steps.
WorkerPool& blocking_pool();

}  // namespace zelvik
