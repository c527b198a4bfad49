#include "platform/file_handle.hpp"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/windows/file_owner.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

using windows::last_error;
using windows::long_path;

namespace {

// Others may read, write, rename and delete a file we hold open, as on Linux:
// a file replaced while we read it stays readable through our handle.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

NativeFile opened(HANDLE handle) { return handle == INVALID_HANDLE_VALUE ? kNoFile : handle; }

// A link (a reparse point) at the name is refused, as O_NOFOLLOW does.
bool is_link(const std::wstring& name) {
  const DWORD attributes = GetFileAttributesW(name.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::error_code link_refused() { return {ERROR_CANT_RESOLVE_FILENAME, std::system_category()}; }

}  // namespace

FileHandle::~FileHandle() {
  if (native_ != kNoFile) CloseHandle(native_);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : native_(other.release()) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (native_ != kNoFile) CloseHandle(native_);
    native_ = other.release();
  }
  return *this;
}

std::expected<FileHandle, std::error_code> FileHandle::open_read(const std::filesystem::path& path,
                                                                 bool follow_link) {
  const std::wstring name = long_path(path.native());
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (!follow_link) {
    if (is_link(name)) return std::unexpected(link_refused());
    // The point itself is opened: a link swapped in meanwhile is not followed
    // (and status() then tells it is not a file).
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  const HANDLE handle =
      CreateFileW(name.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (opened(handle) == kNoFile) return std::unexpected(last_error());
  return FileHandle(handle);
}

std::expected<FileHandle, std::error_code> FileHandle::create(const std::filesystem::path& path,
                                                              const CreateOptions& options) {
  const std::wstring name = long_path(path.native());
  DWORD access = GENERIC_WRITE;
  DWORD disposition = CREATE_ALWAYS;
  switch (options.existing) {
    case ExistingFile::Truncate:
      disposition = CREATE_ALWAYS;
      break;
    case ExistingFile::Append:
      access = FILE_APPEND_DATA | SYNCHRONIZE;
      disposition = OPEN_ALWAYS;
      break;
    case ExistingFile::Refuse:
      disposition = CREATE_NEW;
      break;
    case ExistingFile::Keep:
      disposition = OPEN_ALWAYS;
      break;
  }
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (!options.follow_link) {
    // Opening the point itself keeps a link swapped in meanwhile from being followed.
    if (is_link(name)) return std::unexpected(link_refused());
    flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  }
  const HANDLE handle = CreateFileW(name.c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (opened(handle) == kNoFile) return std::unexpected(last_error());
  return FileHandle(handle);
}

NativeFile FileHandle::release() { return std::exchange(native_, kNoFile); }

std::error_code FileHandle::close() {
  if (!is_open() || CloseHandle(release())) return {};
  return last_error();
}

std::expected<size_t, std::error_code> FileHandle::read(std::span<char> buffer) const {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
  if (ReadFile(native_, buffer.data(), want, &got, nullptr)) return got;
  // The writer of a pipe has closed it: the end of the stream.
  if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
  return std::unexpected(last_error());
}

std::expected<size_t, std::error_code> FileHandle::read_at(std::span<char> buffer, uint64_t offset) const {
  // A read at an offset moves a synchronous handle's position: put it back,
  // so that read() goes on where it was.
  LARGE_INTEGER position{};
  const bool known = SetFilePointerEx(native_, LARGE_INTEGER{}, &position, FILE_CURRENT);
  struct Restore {
    HANDLE file;
    bool known;
    LARGE_INTEGER position;
    ~Restore() {
      if (known) SetFilePointerEx(file, position, nullptr, FILE_BEGIN);
    }
  } restore{native_, known, position};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<size_t>(buffer.size(), 1u << 30));
  if (ReadFile(native_, buffer.data(), want, &got, &at)) return got;
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  return std::unexpected(last_error());
}

// Windows takes the hint when the file is opened; reads are fast without it.
void FileHandle::expect_sequential_reads() const {}

std::error_code FileHandle::write_all(std::span<const char> bytes) const {
  return platform::write_all(native_, bytes);
}

std::error_code FileHandle::write_all_at(std::span<const char> bytes, uint64_t offset) const {
  // A write at an offset moves a synchronous handle's position; nothing here
  // writes at the position as well, so it is left where the write ends.
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(native_, bytes.data(), chunk, &written, &at)) return last_error();
    bytes = bytes.subspan(written);
    offset += written;
  }
  return {};
}

std::error_code FileHandle::sync() const {
  if (FlushFileBuffers(native_)) return {};
  // A handle opened for reading has written nothing to flush.
  if (GetLastError() == ERROR_ACCESS_DENIED) return {};
  return last_error();
}

std::expected<HandleStatus, std::error_code> FileHandle::status() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(native_, &info)) return std::unexpected(last_error());
  HandleStatus status;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    status.kind = EntryKind::Link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    status.kind = EntryKind::Folder;
  } else if (GetFileType(native_) == FILE_TYPE_DISK) {
    status.kind = EntryKind::File;
  }
  status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.owned_by_me = windows::owned_by_this_user(native_);
  return status;
}

// A new file takes its folder's access rules, which in the user's profile
// already keep other users out.
std::error_code FileHandle::set_permissions(unsigned) const { return {}; }

std::error_code write_all(NativeFile file, std::span<const char> bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes = bytes.subspan(written);
  }
  return {};
}

}  // namespace zelvik::platform
