/*
 * Counts the open output pipes of one game so that a waiter can block until the last one is gone;
 * each pipe raises the count in its constructor and lowers it in its destructor.
 */
#include "engine/game/launch/child_output_pipe.hpp"

#include <span>

namespace zelvik {

void OutputDrain::opened() {
  std::lock_guard lock(mutex_);
  ++open_;
}

void OutputDrain::closed() {
  {
    std::lock_guard lock(mutex_);
    --open_;
  }
  changed_.notify_all();
}

bool OutputDrain::wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return open_ <= 0; });
}

ChildOutputPipe::ChildOutputPipe(platform::FileHandle file, std::shared_ptr<OutputDrain> drain)
    : file_(std::move(file)), drain_(std::move(drain)) {
  drain_->opened();
}

ChildOutputPipe::~ChildOutputPipe() {
  // Closed before the count drops, so a waiter that wakes finds the handle already released.
  file_.close();
  drain_->closed();
}

size_t ChildOutputPipe::read_some(char* buffer, size_t capacity) {
  const auto got = file_.read(std::span<char>(buffer, capacity));
  return got ? *got : 0;
}

}  // namespace zelvik
