#include "platform/shared_hold.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zelvik::platform {

namespace {

std::error_code last_errno() { return {errno, std::generic_category()}; }

}  // namespace

std::expected<SharedHold, std::error_code> SharedHold::take(const std::filesystem::path& file) {
  auto opened = FileHandle::create(
      file, {.existing = ExistingFile::Append, .permissions = 0600, .follow_link = false});
  if (!opened) return std::unexpected(opened.error());
  // Waits only for a probe, which holds the file for a moment.
  while (::flock(opened->native(), LOCK_SH) != 0) {
    if (errno != EINTR) return std::unexpected(last_errno());
  }
  return SharedHold(std::move(*opened));
}

std::expected<bool, std::error_code> held_shared(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    return std::unexpected(last_errno());
  }
  FileHandle probe(fd);
  // An exclusive flock is refused while any shared one is held, whoever holds it.
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    if (errno != EINTR) return std::unexpected(last_errno());
  }
  return false;  // closing the probe gives its lock back
}

std::error_code wait_until_released(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? std::error_code() : last_errno();
  FileHandle waiter(fd);
  // Granted once the last shared holder has gone; given back at once by the close.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return last_errno();
  }
  return {};
}

}  // namespace zelvik::platform
