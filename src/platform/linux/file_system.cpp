#include "platform/file_system.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zelvik::platform {

std::optional<EntryStatus> entry_status(const std::filesystem::path& path, bool follow_link) {
  struct stat info {};
  const int looked = follow_link ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (looked != 0) return std::nullopt;
  EntryKind kind = EntryKind::Other;
  if (S_ISREG(info.st_mode)) {
    kind = EntryKind::File;
  } else if (S_ISDIR(info.st_mode)) {
    kind = EntryKind::Folder;
  } else if (S_ISLNK(info.st_mode)) {
    kind = EntryKind::Link;
  }
  return EntryStatus{kind, static_cast<uint64_t>(info.st_size)};
}

std::error_code remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

bool readable(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace zelvik::platform
