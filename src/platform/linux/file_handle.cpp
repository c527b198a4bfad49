/*
 * Implements an owning file descriptor on POSIX calls, with errno turned into std::error_code. A
 * handle comes from open_read or create and is closed by its destructor, by close() or by being
 * assigned over. Moves go through release(), which leaves kNoFile behind; that mark keeps one
 * descriptor from being closed by two owners. Reads and writes interrupted by a signal are started
 * again.
 */
#include "platform/file_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zelvik::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

FileHandle::~FileHandle() {
  if (native_ != kNoFile) ::close(native_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its dead number.
  if (this != &other) {
    if (native_ != kNoFile) ::close(native_);
    native_ = other.release();
  }
  return *this;
}

std::expected<FileHandle, std::error_code> FileHandle::open_read(const std::filesystem::path& path,
                                                                 bool follow_link) {
  // O_NOFOLLOW refuses a link only as the last part of the path; links among the parent folders
  // are still followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (follow_link ? 0 : O_NOFOLLOW));
  if (fd < 0) return std::unexpected(last_error());
  return FileHandle(fd);
}

std::expected<FileHandle, std::error_code> FileHandle::create(const std::filesystem::path& path,
                                                              const CreateOptions& options) {
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  switch (options.existing) {
    case ExistingFile::Truncate:
      flags |= O_TRUNC;
      break;
    case ExistingFile::Append:
      flags |= O_APPEND;
      break;
    case ExistingFile::Refuse:
      // With O_CREAT this fails with EEXIST for whatever holds the name, even a dangling link.
      flags |= O_EXCL;
      break;
    // The old bytes stay and writing starts at offset 0, over them.
    case ExistingFile::Keep:
      break;
  }
  if (!options.follow_link) flags |= O_NOFOLLOW;
  // The permissions count only when the file is created here, and the umask still takes bits away.
  const int fd = ::open(path.c_str(), flags, static_cast<mode_t>(options.permissions));
  if (fd < 0) return std::unexpected(last_error());
  return FileHandle(fd);
}

NativeFile FileHandle::release() { return std::exchange(native_, kNoFile); }

// Closing a handle that is not open succeeds. release() runs before the result is known, so a
// failed close is not repeated: Linux has freed the number by then, and another file may already
// have it.
std::error_code FileHandle::close() {
  if (!is_open() || ::close(release()) == 0) return {};
  return last_error();
}

// May return fewer bytes than the buffer holds; 0 for a non-empty buffer means the end of the
// file.
std::expected<size_t, std::error_code> FileHandle::read(std::span<char> buffer) const {
  for (;;) {
    const ssize_t got = ::read(native_, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// Leaves the file position alone, so it can be mixed with read().
std::expected<size_t, std::error_code> FileHandle::read_at(std::span<char> buffer, uint64_t offset) const {
  for (;;) {
    const ssize_t got = ::pread(native_, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

// Length 0 means up to the end of the file. This is only a hint to the kernel, so its result is
// ignored.
void FileHandle::expect_sequential_reads() const { ::posix_fadvise(native_, 0, 0, POSIX_FADV_SEQUENTIAL); }

std::error_code FileHandle::write_all(std::span<const char> bytes) const {
  return platform::write_all(native_, bytes);
}

// A write may take only part of the bytes: if 4 of 10 bytes go out at offset 100, the next round
// writes the other 6 at 104. After an error, the earlier part stays written.
std::error_code FileHandle::write_all_at(std::span<const char> bytes, uint64_t offset) const {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(native_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
  return {};
}

std::error_code FileHandle::sync() const {
  if (::fsync(native_) == 0) return {};
  return last_error();
}

std::expected<HandleStatus, std::error_code> FileHandle::status() const {
  struct stat info {};
  if (::fstat(native_, &info) != 0) return std::unexpected(last_error());
  // What is neither a regular file nor a folder keeps the kind a new HandleStatus starts with.
  HandleStatus status;
  if (S_ISREG(info.st_mode)) {
    status.kind = EntryKind::File;
  } else if (S_ISDIR(info.st_mode)) {
    status.kind = EntryKind::Folder;
  }
  status.size = static_cast<uint64_t>(info.st_size);
  status.owned_by_me = info.st_uid == ::geteuid();
  return status;
}

std::error_code FileHandle::set_permissions(unsigned bits) const {
  if (::fchmod(native_, static_cast<mode_t>(bits)) != 0) return {errno, std::generic_category()};
  return {};
}

std::error_code write_all(NativeFile file, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes = bytes.subspan(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace zelvik::platform
