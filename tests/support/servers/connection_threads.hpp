#pragma once
#include <httplib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelvik::test {

// The connections a server has open at once: each from its acceptance until
// its thread has closed it.
class ConnectionTally {
 public:
  void opened();
  void closed();
  // The highest count of connections open at once so far.
  size_t most_at_once() const;

 private:
  mutable std::mutex mutex_;
  size_t open_ = 0;
  size_t most_ = 0;
};

// The fixture server's task queue: every accepted connection is served at once
// on a thread of its own, reused once that thread is free, as a real server
// serves it. A fixed pool lets connections that sit silent (kept alive between
// requests, or opened and never spoken on, each held for the read time-out)
// take every thread, and a new client then waits unanswered in the queue until
// its connect limit ends the attempt; threads made up front also cost a large
// pool's start and stop on every server, the heavier under Wine.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  // Each job is one accepted connection, closed when the job ends; `tally`
  // counts them.
  explicit ConnectionThreads(std::shared_ptr<ConnectionTally> tally);
  ~ConnectionThreads() override;
  ConnectionThreads(const ConnectionThreads&) = delete;
  ConnectionThreads& operator=(const ConnectionThreads&) = delete;

  void enqueue(std::function<void()> job) override;
  // Lets the queued jobs finish, then joins every thread.
  void shutdown() override;

 private:
  void work();

  std::shared_ptr<ConnectionTally> tally_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;  // threads waiting for a job
  bool shutdown_ = false;
};

}  // namespace zelvik::test
