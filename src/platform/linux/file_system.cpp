/*
 * Answers questions about paths and changes folders and files through POSIX calls and
 * std::filesystem. The look-ups give an empty optional on failure, while the changing calls return
 * the system's error. Removing a tree, listing a folder and making a private folder work on an
 * opened folder descriptor, so that their checks and actions concern the same folder even if its
 * path is renamed meanwhile.
 */
#include "platform/file_system.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace zelvik::platform {

namespace {

EntryKind kind_of(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

}  // namespace

// Empty for every failed look, so a missing entry and a folder that may not be searched look
// alike. With follow_link false, a link is described itself.
std::optional<EntryStatus> entry_status(const std::filesystem::path& path, bool follow_link) {
  struct stat info {};
  const int looked = follow_link ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (looked != 0) return std::nullopt;
  return EntryStatus{kind_of(info.st_mode), static_cast<uint64_t>(info.st_size)};
}

// Device and inode change when another file is renamed into place, even one of equal size and
// times. The change time also moves when a program sets the modification time back.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto nanoseconds = [](const timespec& time) {
    // For example, 2 s and 5 ns give 2'000'000'005. The first factor is widened to 64 bits before
    // multiplying.
    return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
  };
  return FileStamp{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                   static_cast<uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

std::optional<std::chrono::system_clock::time_point> last_write_time(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const auto since_epoch = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

// The target is replaced in one step, so a reader finds either the old file or the new one. Both
// paths must lie on the same file system, or this fails with EXDEV.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

// The bytes are the key: names differing only in case stay different.
std::string file_name_key(std::string_view path_utf8) { return std::string(path_utf8); }

// Flag 0 means that a symbolic link given as the existing file is linked itself, not its target.
std::error_code make_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) == 0) return {};
  return {errno, std::generic_category()};
}

// Removes a link rather than its target, and refuses a folder.
std::error_code remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return {};
  return {errno, std::generic_category()};
}

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Empties the folder open as `folder` (the handle is taken over and closed).
std::error_code empty_folder(int folder) {
  // On success the listing owns the descriptor and closedir closes it; only after a failure must
  // it be closed by hand.
  DIR* listing = ::fdopendir(folder);
  if (!listing) {
    auto error = last_error();
    ::close(folder);
    return error;
  }
  // Names first, removal after: removing while reading may skip entries.
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // is cleared before each call.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  std::error_code error = errno != 0 ? last_error() : std::error_code{};
  // Belongs to the listing and is valid until closedir. Names are looked up relative to it, not
  // through the path again.
  const int at = ::dirfd(listing);
  for (const auto& name : names) {
    if (error) break;
    struct stat info {};
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // An entry that has already gone is as good as removed.
      if (errno != ENOENT) error = last_error();
      continue;
    }
    if (S_ISDIR(info.st_mode)) {
      // If the folder was swapped for a link since the look above, O_NOFOLLOW makes this fail
      // instead of emptying the link's target.
      const int inner = ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) {
        error = last_error();
        break;
      }
      // Each level keeps its own listing open during the recursion, so a deep tree needs as many
      // descriptors as it has levels.
      if ((error = empty_folder(inner))) break;
      if (::unlinkat(at, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) error = last_error();
    } else if (::unlinkat(at, name.c_str(), 0) != 0 && errno != ENOENT) {
      error = last_error();
    }
  }
  ::closedir(listing);
  return error;
}

}  // namespace

// A missing path counts as success, and a link is removed without touching its target. After an
// error, whatever was already removed stays removed.
std::error_code remove_tree(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return errno == ENOENT ? std::error_code{} : last_error();
  if (!S_ISDIR(info.st_mode)) return remove_file(path);
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return last_error();
  if (auto error = empty_folder(folder)) return error;
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return last_error();
  return {};
}

// A link given as the folder is followed, but links inside it are listed as links. The order is
// whatever the file system yields.
std::expected<std::vector<FolderEntry>, std::error_code> list_folder(const std::filesystem::path& folder) {
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return std::unexpected(last_error());
  DIR* listing = ::fdopendir(handle);
  if (!listing) {
    auto error = last_error();
    ::close(handle);
    return std::unexpected(error);
  }
  std::vector<FolderEntry> entries;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") {
      errno = 0;
      continue;
    }
    struct stat info {};
    // Stays Other when the entry exists but cannot be examined, so it is still listed.
    EntryKind kind = EntryKind::Other;
    if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      kind = kind_of(info.st_mode);
    } else if (errno == ENOENT) {
      errno = 0;
      continue;  // removed since the listing named it
    }
    entries.push_back({std::filesystem::path(std::string(name)), kind});
    // The look at the entry may have left errno set, which would pass for a readdir error at the
    // end of the listing.
    errno = 0;
  }
  const std::error_code error = errno != 0 ? last_error() : std::error_code{};
  ::closedir(listing);
  if (error) return std::unexpected(error);
  return entries;
}

// Every part of the path must exist, since canonical resolves them all.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// The target as the link stores it: it may be relative to the link's folder and need not exist.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
  std::error_code error;
  auto target = std::filesystem::read_symlink(path, error);
  if (error) return std::nullopt;
  return target;
}

std::expected<void, PrivateFolderError> make_private_folder(const std::filesystem::path& path) {
  const auto failure = [](PrivateFolderFailure kind, std::error_code code) {
    return std::unexpected(PrivateFolderError{kind, code});
  };
  // An existing entry is accepted for now; the checks below decide whether it will do.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failure(PrivateFolderFailure::System, last_error());
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    const auto error = last_error();
    // This second look only picks the kind of failure; the code reported is still the one from
    // open.
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) {
      if (S_ISLNK(info.st_mode)) return failure(PrivateFolderFailure::Link, error);
      if (!S_ISDIR(info.st_mode)) return failure(PrivateFolderFailure::NotAFolder, error);
    }
    return failure(PrivateFolderFailure::System, error);
  }
  struct stat info {};
  // Starts as success. The owner is checked before the mode, so a foreign folder is not changed.
  // The mask 07777 takes in the special bits too: 0755 and 01700 are both set to 0700.
  std::expected<void, PrivateFolderError> result;
  if (::fstat(folder, &info) != 0) {
    result = failure(PrivateFolderFailure::System, last_error());
  } else if (info.st_uid != ::geteuid()) {
    result = failure(PrivateFolderFailure::ForeignOwner, std::make_error_code(std::errc::permission_denied));
  } else if ((info.st_mode & 07777) != 0700 && ::fchmod(folder, 0700) != 0) {
    result = failure(PrivateFolderFailure::System, last_error());
  }
  ::close(folder);
  return result;
}

// Folders that already exist are no error.
std::error_code create_folders(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return error;
}

// access checks with the real user id, not the effective one, and the answer holds only for this
// moment.
bool readable(const std::filesystem::path& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace zelvik::platform
