/*
 * Reads a file to its end in blocks, keeping a missing file apart from one that fails to open or
 * read.
 */
#include "engine/core/read_whole_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelvik {

std::expected<std::optional<std::string>, std::error_code> read_whole_file(
    const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing is lost by trying again.
      if (errno == EINTR) continue;
      // Taken before close, which may overwrite errno.
      const std::error_code error(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(error);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

}  // namespace zelvik
