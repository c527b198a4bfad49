#include "support/servers/connection_threads.hpp"

#include <algorithm>

namespace zelvik::test {

void ConnectionTally::opened() {
  std::lock_guard lock(mutex_);
  most_ = std::max(most_, ++open_);
}

void ConnectionTally::closed() {
  std::lock_guard lock(mutex_);
  --open_;
}

size_t ConnectionTally::most_at_once() const {
  std::lock_guard lock(mutex_);
  return most_;
}

ConnectionThreads::ConnectionThreads(std::shared_ptr<ConnectionTally> tally) : tally_(std::move(tally)) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

void ConnectionThreads::enqueue(std::function<void()> job) {
  // The connection was accepted before it was handed over, and the job
  // closes it before it returns.
  tally_->opened();
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back([job = std::move(job), tally = tally_] {
      job();
      tally->closed();
    });
    // Each idle thread takes one job; a job beyond them gets a new thread.
    if (idle_ < jobs_.size()) {
      threads_.emplace_back([this] { work(); });
      return;
    }
  }
  queued_.notify_one();
}

void ConnectionThreads::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
    threads.swap(threads_);
  }
  queued_.notify_all();
  for (auto& thread : threads) thread.join();
}

void ConnectionThreads::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return !jobs_.empty() || shutdown_; });
    --idle_;
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace zelvik::test
