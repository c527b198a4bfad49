#include "platform/file_lock.hpp"

#include <sys/file.h>

#include <cerrno>

namespace zelvik::platform {

std::expected<std::optional<FileLock>, std::error_code> FileLock::try_lock(const std::filesystem::path& file) {
  // Opened for appending, so an existing file keeps its bytes; owner-only.
  auto opened = FileHandle::create(
      file, {.existing = ExistingFile::Append, .permissions = 0600, .follow_link = false});
  if (!opened) return std::unexpected(opened.error());
  // A flock belongs to this open file, not to the process: a second holder in
  // this process (another descriptor) is refused like another process.
  while (::flock(opened->native(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return std::optional<FileLock>();
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()));
  }
  return std::optional<FileLock>(FileLock(std::move(*opened)));
}

}  // namespace zelvik::platform
