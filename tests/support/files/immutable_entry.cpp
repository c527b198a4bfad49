// Linux; Windows has no such flag (its tests hold files open instead:
// held_file.hpp).
#ifndef _WIN32
#include "support/files/immutable_entry.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace zelvik::test {

namespace {

void set_immutable(const std::filesystem::path& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  int flags = 0;
  int result = ::ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (result == 0) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    result = ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  const int error = errno;
  ::close(fd);
  if (result != 0) throw std::system_error(error, std::generic_category(), "chattr " + path.string());
}

}  // namespace

ImmutableEntry::ImmutableEntry(const std::filesystem::path& path) : path_(path) {
  set_immutable(path_, true);
}

ImmutableEntry::~ImmutableEntry() {
  try {
    set_immutable(path_, false);
  } catch (...) {
    // Gone already, or the flag was never there.
  }
}

}  // namespace zelvik::test
#endif
