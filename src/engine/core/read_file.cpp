/*
 * Reads a file to its end in blocks, giving nothing on any failure, even after part was read.
 */
#include "engine/core/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelvik {

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      // A folder usually fails here: it opens read-only, but reading it is an error.
      return std::nullopt;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace zelvik
