#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/file_handle.hpp"

namespace zelvik::platform {

// An exclusive lock on one file, between processes and between holders in one
// process alike: whoever holds it keeps it for as long as the object lives,
// and the system takes it back when the holding process ends however it ends
// (a crash or a kill leaves nothing stale behind). Child processes started
// meanwhile never inherit it.
class FileLock {
 public:
  // Takes the lock on `file` (created empty when missing; a link at its name
  // is refused) without waiting: the lock, nothing while another holder has
  // it, or the system's error.
  static std::expected<std::optional<FileLock>, std::error_code> try_lock(const std::filesystem::path& file);

  FileLock(FileLock&&) noexcept = default;
  FileLock& operator=(FileLock&&) noexcept = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() = default;  // closing the file gives the lock back

 private:
  explicit FileLock(FileHandle file) : file_(std::move(file)) {}
  FileHandle file_;
};

}  // namespace zelvik::platform
