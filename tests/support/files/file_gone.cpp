// Linux; Windows: file_gone_windows.cpp.
#ifndef _WIN32
#include "support/files/file_gone.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace zelvik::test {

bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const int watch = ::inotify_init1(IN_CLOEXEC);
  if (watch < 0) return false;
  // Watched first, looked at second: a removal in between is not missed.
  const bool watched = ::inotify_add_watch(watch, path.c_str(), IN_DELETE_SELF | IN_MOVE_SELF) >= 0;
  // A watch that cannot be added, as when nothing is at the path any more, skips the wait and
  // leaves the answer to the last look.
  bool gone = !watched;
  while (!gone) {
    // Rounded up, so 0.4 ms left gives poll 1 ms instead of a 0 that would end the wait early.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd wait{watch, POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) > 0) gone = true;
  }
  ::close(watch);
  std::error_code error;
  // This look decides, not the notice. symlink_status does not follow a link, so a dangling link
  // still counts as there.
  return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace zelvik::test
#endif
