#include "engine/core/fs/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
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
      if (errno == EINTR) continue;
      const std::error_code error(errno, std::generic_category());
      ::close(fd);
      return std::unexpected(error);
    }
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(content));
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes) {
  return write_whole_file(path, bytes, FileWriteMode{});
}

std::error_code write_whole_file(const std::filesystem::path& path, std::string_view bytes,
                                 const FileWriteMode& mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode.create_new ? O_EXCL : O_TRUNC);
  int fd = ::open(path.c_str(), flags, static_cast<mode_t>(mode.permissions.value_or(0644)));
  if (fd < 0) return {errno, std::generic_category()};
  // The creation mode passes through the umask and leaves an existing file's
  // bits as they were; a private file must end up with exactly its bits.
  if (mode.permissions && ::fchmod(fd, static_cast<mode_t>(*mode.permissions)) != 0) {
    std::error_code ec{errno, std::generic_category()};
    ::close(fd);
    return ec;
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code ec{errno, std::generic_category()};
      ::close(fd);
      return ec;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (mode.flush && ::fsync(fd) != 0) {
    std::error_code ec{errno, std::generic_category()};
    ::close(fd);
    return ec;
  }
  if (::close(fd) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace zelvik
