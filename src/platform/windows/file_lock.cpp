#include "platform/file_lock.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

namespace {

// One byte far past any content the file may hold: the lock keeps nobody from
// reading or writing the file's own bytes, as a Linux flock does not either.
constexpr DWORD kLockedByteHigh = 0x40000000;

}  // namespace

std::expected<std::optional<FileLock>, std::error_code> FileLock::try_lock(
    const std::filesystem::path& file) {
  const std::wstring name = windows::long_path(file.native());
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return std::unexpected(std::error_code(ERROR_CANT_RESOLVE_FILENAME, std::system_category()));
  }
  // No security attributes: the handle is not inheritable, so a child started
  // meanwhile does not keep the lock alive. Others may open, rename and remove
  // the file, as on Linux; the point itself is opened, a link swapped in
  // meanwhile is not followed. An existing file keeps its bytes.
  const HANDLE handle = CreateFileW(
      name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(windows::last_error());
  FileHandle opened(handle);
  // A lock belongs to the handle: a second holder in this process (another
  // handle) is refused like another process; the system gives it back when
  // the handle closes or the process ends, however it ends.
  OVERLAPPED at{};
  at.OffsetHigh = kLockedByteHigh;
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION) return std::optional<FileLock>();
    return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  }
  return std::optional<FileLock>(FileLock(std::move(opened)));
}

}  // namespace zelvik::platform
