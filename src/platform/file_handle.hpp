#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <system_error>

#include "platform/file_system.hpp"

namespace zelvik::platform {

// The operating system's own handle of an open file: a descriptor on Linux,
// a HANDLE on Windows.
#ifdef _WIN32
using NativeFile = void*;
inline constexpr NativeFile kNoFile = nullptr;
#else
using NativeFile = int;
inline constexpr NativeFile kNoFile = -1;
#endif

// What FileHandle::create does when the file is already there.
enum class ExistingFile {
  Truncate,  // empties it
  Append,    // keeps it; every write goes to its end
  Refuse,    // fails with "file exists" (an exclusive create)
  Keep,      // keeps it; writes go where write_all_at puts them
};

struct CreateOptions {
  ExistingFile existing = ExistingFile::Truncate;
  // Permission bits of a new file; the process umask applies (Linux only:
  // on Windows a new file takes its folder's access rules).
  unsigned permissions = 0644;
  // False: a link at the file's own name fails the create instead of being followed.
  bool follow_link = true;
};

// What an open file is, read from the handle itself (so it describes exactly
// the file that is open, whatever its name leads to meanwhile).
struct HandleStatus {
  EntryKind kind = EntryKind::Other;
  uint64_t size = 0;
  // Owned by the user this process runs as.
  bool owned_by_me = false;
};

// An open file, closed once: by close(), which reports the close's own
// failure, or at the end of its scope. Reads and writes retry interruptions.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeFile native) : native_(native) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  // `follow_link` false: a link at the file's own name fails the open.
  static std::expected<FileHandle, std::error_code> open_read(const std::filesystem::path& path,
                                                              bool follow_link = true);
  static std::expected<FileHandle, std::error_code> create(const std::filesystem::path& path,
                                                           const CreateOptions& options = {});

  bool is_open() const { return native_ != kNoFile; }
  NativeFile native() const { return native_; }
  // Gives the handle up without closing it.
  NativeFile release();
  std::error_code close();

  // The next bytes from the current position: the count, 0 at the end.
  std::expected<size_t, std::error_code> read(std::span<char> buffer) const;
  // Bytes from `offset`, leaving the current position alone: the count, 0 at the end.
  std::expected<size_t, std::error_code> read_at(std::span<char> buffer, uint64_t offset) const;
  // Tells the system the file will be read once from start to end.
  void expect_sequential_reads() const;
  std::error_code write_all(std::span<const char> bytes) const;
  // All of the bytes from `offset` on, leaving the current position alone
  // (several handles may fill one file's separate parts at once).
  std::error_code write_all_at(std::span<const char> bytes, uint64_t offset) const;
  // Waits until what was written is on the disk.
  std::error_code sync() const;
  std::expected<HandleStatus, std::error_code> status() const;
  // Sets the file's permission bits exactly (no umask), also on a file that
  // existed. Nothing to do on Windows.
  std::error_code set_permissions(unsigned bits) const;

 private:
  NativeFile native_ = kNoFile;
};

// Copies every byte of `from`, read from its start whatever its position, to
// the current position of `to`; a write that cannot be completed (a full
// disk, a file size limit) is the error.
std::error_code copy_contents(const FileHandle& from, const FileHandle& to);

// Writes every byte to an open file that someone else owns, retrying
// interrupted and partial writes.
std::error_code write_all(NativeFile file, std::span<const char> bytes);

}  // namespace zelvik::platform
