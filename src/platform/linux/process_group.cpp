#include "platform/process_group.hpp"

#include <poll.h>
#include <signal.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace zelvik::platform {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

int exit_code_of(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return info.si_status;
  return 128 + info.si_status;  // CLD_KILLED, CLD_DUMPED: ended by a signal
}

}  // namespace

std::expected<std::shared_ptr<ProcessGroupLeader>, std::error_code> ProcessGroupLeader::adopt(int pid) {
  const int pidfd = pidfd_open(pid, 0);
  if (pidfd < 0) return std::unexpected(last_error());
  return std::shared_ptr<ProcessGroupLeader>(new ProcessGroupLeader(pid, pidfd));
}

ProcessGroupLeader::~ProcessGroupLeader() { ::close(pidfd_); }

std::expected<bool, std::error_code> ProcessGroupLeader::kill_group() {
  std::lock_guard lock(mutex_);
  if (exit_code_) return false;
  // Reaped by someone else after all (a stray waitpid): the id is no longer ours.
  siginfo_t info{};
  if (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 &&
      errno == ECHILD) {
    return false;
  }
  if (::kill(-pid_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(last_error());
  if (pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0) != 0 && errno != ESRCH) {
    return std::unexpected(last_error());
  }
  return true;
}

std::expected<void, std::error_code> ProcessGroupLeader::wait_until_ended() {
  // The handle turns readable once the process has ended; reaping then takes no time.
  pollfd ready{pidfd_, POLLIN, 0};
  while (::poll(&ready, 1, -1) < 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return {};
}

std::expected<std::optional<int>, std::error_code> ProcessGroupLeader::reap(bool block) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return exit_code_;
  siginfo_t info{};
  while (waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | (block ? 0 : WNOHANG)) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  if (info.si_pid == 0) return std::nullopt;  // still running
  exit_code_ = exit_code_of(info);
  return exit_code_;
}

}  // namespace zelvik::platform
