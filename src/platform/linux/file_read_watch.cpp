/*
 * Waits until a file has been read and closed again, with inotify reporting on the file and an
 * eventfd waking the waiter. The constructor opens both descriptors, wait_until polls them up to a
 * deadline, and cancel makes the eventfd readable. If the file cannot be watched, the wait still
 * runs but can end only by cancel, deadline or a poll error.
 */
#include "platform/file_read_watch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace zelvik::platform {

struct FileReadWatch::System {
  int watch = -1;
  int wake = -1;
};

FileReadWatch::FileReadWatch(const std::filesystem::path& path) : system_(std::make_unique<System>()) {
  system_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  system_->watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (system_->watch >= 0 &&
      ::inotify_add_watch(system_->watch, path.c_str(),
                          IN_ACCESS | IN_CLOSE_NOWRITE | IN_DELETE_SELF | IN_MOVE_SELF) < 0) {
    ::close(system_->watch);
    system_->watch = -1;
  }
}

FileReadWatch::~FileReadWatch() {
  if (system_->watch >= 0) ::close(system_->watch);
  if (system_->wake >= 0) ::close(system_->wake);
}

// Nothing reads the counter back, so a cancel also holds for later waits, and one sent before the
// wait begins is not lost.
void FileReadWatch::cancel() {
  const uint64_t one = 1;
  if (system_->wake >= 0) (void)!::write(system_->wake, &one, sizeof one);
}

FileReadWatch::Outcome FileReadWatch::wait_until(std::chrono::steady_clock::time_point deadline) {
  const int watch = system_->watch;
  bool accessed = false;
  for (;;) {
    // Rounded up: 0.4 ms left must count as 1 ms, or the wait would end before its deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Outcome::TimedOut;
    pollfd waits[2] = {{system_->wake, POLLIN, 0}, {watch, POLLIN, 0}};
    const int ready =
        ::poll(waits, watch >= 0 ? 2 : 1, static_cast<int>(std::min<int64_t>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) return Outcome::TimedOut;
    if (ready <= 0) continue;
    if (waits[0].revents != 0) return Outcome::Cancelled;
    if (waits[1].revents == 0) continue;
    alignas(inotify_event) char events[4096];
    const ssize_t got = ::read(watch, events, sizeof events);
    if (got <= 0) continue;
    // Records vary in length, as a name of len bytes may follow the header. They are handled in
    // order, so a finished read wins over a removal reported after it.
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) return Outcome::Gone;
      if (event->mask & IN_ACCESS) accessed = true;
      // A close after a read; an open and close that read nothing (a look
      // at the file by some other program) does not count.
      if ((event->mask & IN_CLOSE_NOWRITE) && accessed) return Outcome::Read;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

}  // namespace zelvik::platform
