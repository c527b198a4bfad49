/*
 * Reports this process's number and executable path, and waits with a time limit for another
 * process to end.
 */
#include "platform/process_info.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace zelvik::platform {

uint32_t current_process_id() { return static_cast<uint32_t>(::getpid()); }

std::expected<std::filesystem::path, std::error_code> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(error);
  return path;
}

bool wait_for_process_end(uint32_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A pidfd refers to this very process, so a reused number cannot fool the
  // wait; it becomes readable when the process ends.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  // ESRCH means no such process exists, which counts as ended; any other failure gives false,
  // meaning the end was not observed.
  if (pidfd < 0) return errno == ESRCH;
  bool ended = false;
  while (!ended) {
    // Recomputed each round, so a poll cut short by a signal does not extend the total wait. With
    // a limit of 0 poll is not reached, and a process that could be opened gives false.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watch{.fd = pidfd, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready > 0) ended = true;
    if (ready < 0 && errno != EINTR) break;
  }
  ::close(pidfd);
  return ended;
}

}  // namespace zelvik::platform
