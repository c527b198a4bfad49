#pragma once
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/file_handle.hpp"

namespace zelvik::platform {

// A child process of ours that leads its own process group (it was started
// with its group id set to its own id), held from its start until it is reaped.
// On Windows the group is a job object the child was put in before it ran,
// and "reaped" means the last handle on the process is closed.
//
// A process id is ours only until the process is reaped: after that the
// system may hand the same number to another program, and so may it the id of
// a group whose members have all ended. So the group is signalled only under
// the lock that reaping takes, and only while the leader is still unreaped;
// a number we no longer own is never signalled. Reap such a child only
// through wait() or try_wait().
class ProcessGroupLeader {
 public:
  // Takes hold of `pid`, an unreaped child of this process that leads its own
  // group. Fails when the system gives no handle on it (it is not there).
  static std::expected<std::shared_ptr<ProcessGroupLeader>, std::error_code> adopt(int pid);
#ifdef _WIN32
  // Takes over a started child's process handle and the job object it runs in.
  static std::shared_ptr<ProcessGroupLeader> adopt(int pid, NativeFile process, NativeFile job);
#endif

  ~ProcessGroupLeader();
  ProcessGroupLeader(const ProcessGroupLeader&) = delete;
  ProcessGroupLeader& operator=(const ProcessGroupLeader&) = delete;

  int pid() const { return pid_; }

  // Ends the whole group at once: SIGKILL to every process in it, and to the
  // leader itself should it have left the group. Does not wait for them.
  // True when signalled (a group already gone counts as ended); false when the
  // leader had already been reaped, so nothing was signalled.
  std::expected<bool, std::error_code> kill_group();

  // Waits until the leader ends and reaps it. The exit code, or 128 + the
  // signal's number when a signal ended it. Waiting holds no lock, so
  // kill_group() works meanwhile.
  std::expected<int, std::error_code> wait();

  // Reaps the leader when it has ended, without waiting: its exit code as
  // wait() gives it, or nothing while it runs.
  std::expected<std::optional<int>, std::error_code> try_wait();

 private:
  ProcessGroupLeader(int pid, NativeFile pidfd, NativeFile job = kNoFile) : pid_(pid), pidfd_(pidfd), job_(job) {}
  // Blocks until the leader has ended, without reaping it.
  std::expected<void, std::error_code> wait_until_ended();
  std::expected<std::optional<int>, std::error_code> reap(bool block);

  const int pid_;
  // Refers to this very process even after its id is reused (Linux: a pidfd,
  // Windows: the process handle).
  const NativeFile pidfd_;
  [[maybe_unused]] const NativeFile job_;  // Windows: the job object that holds the group
  std::mutex mutex_;
  std::optional<int> exit_code_;  // set once reaped, under mutex_
};

}  // namespace zelvik::platform
