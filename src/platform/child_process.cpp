/*
 * Keeps the ownership rules of a started child. Its pid, handles and group move together, and
 * try_wait, wait and the destructor all end in reap, which asks the group when there is one and
 * the system's own wait otherwise.
 */
#include "platform/child_process.hpp"

#include <new>
#include <utility>

// What a child process is on every system; starting, waiting for and ending
// one is the system's own (linux/, windows/).
namespace zelvik::platform {

ChildProcess::ChildProcess(int pid, NativeFile pid_fd, NativeFile out_fd, NativeFile err_fd,
                           std::shared_ptr<ProcessGroupLeader> group)
    : pid_(pid), pid_fd_(pid_fd), out_fd_(out_fd), err_fd_(err_fd), group_(std::move(group)) {}

// The source is left with pid -1 and no handles, so its destructor neither kills the child nor
// closes anything.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pid_fd_(std::exchange(other.pid_fd_, kNoFile)),
      out_fd_(std::exchange(other.out_fd_, kNoFile)),
      err_fd_(std::exchange(other.err_fd_, kNoFile)),
      group_(std::move(other.group_)),
      exit_code_(std::exchange(other.exit_code_, std::nullopt)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Ends or hands off the child held so far before taking the other; without the self check it
    // would destroy its own source.
    this->~ChildProcess();
    new (this) ChildProcess(std::move(other));
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  // A count above one means another holder can still wait for the group.
  const bool handed_on = group_ && group_.use_count() > 1;
  if (pid_ > 0 && !handed_on && !reap(false)) {
    // The kill comes first because the blocking reap would otherwise last as long as the child
    // runs.
    kill();
    reap(true);
  }
  close_fds();
}

NativeFile ChildProcess::output_fd(ChildStream stream) const {
  return stream == ChildStream::out ? out_fd_ : err_fd_;
}

std::optional<int> ChildProcess::reap(bool block) {
  if (pid_ <= 0) return std::nullopt;
  if (group_) {
    // Reaped elsewhere (nobody should): there is no code to read.
    if (block) {
      const auto code = group_->wait();
      return code ? *code : -1;
    }
    // An empty inner value means still running; a failed query becomes -1, which counts as ended.
    const auto code = group_->try_wait();
    return code ? *code : std::optional<int>(-1);
  }
  return reap_own(block);
}

FileHandle ChildProcess::take_output(ChildStream stream) {
  NativeFile& handle = stream == ChildStream::out ? out_fd_ : err_fd_;
  return FileHandle(std::exchange(handle, kNoFile));
}

std::optional<int> ChildProcess::try_wait() { return reap(false); }

// Needs a child: after a move reap returns nothing to dereference.
int ChildProcess::wait() { return *reap(true); }

}  // namespace zelvik::platform
