/*
 * Sets the last write time of an existing file or folder, through a Windows handle or the standard
 * library, and throws filesystem_error on failure.
 */
#include "support/files/write_time.hpp"

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <system_error>
#endif

namespace zelvik::test {

namespace fs = std::filesystem;

void set_write_time(const fs::path& path, fs::file_time_type when) {
#ifdef _WIN32
  using namespace std::chrono;
  // FILETIME counts 100-nanosecond steps since 1601-01-01, 11644473600 s before the Unix epoch.
  const auto since_unix = duration_cast<nanoseconds>(file_clock::to_sys(when).time_since_epoch()).count();
  // The Unix epoch itself gives 116444736000000000 steps, and one second later adds 10000000. The
  // next line splits the count into its low and high 32 bits.
  const auto steps = static_cast<uint64_t>(since_unix / 100 + 11644473600LL * 10'000'000LL);
  const FILETIME time{static_cast<DWORD>(steps & 0xFFFFFFFFu), static_cast<DWORD>(steps >> 32)};
  // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw fs::filesystem_error("set_write_time", path,
                               std::error_code(static_cast<int>(GetLastError()), std::system_category()));
  }
  // The null pointers leave the creation and access times as they are.
  const bool set = SetFileTime(handle, nullptr, nullptr, &time);
  // Read before CloseHandle, which could replace the error code.
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (!set) throw fs::filesystem_error("set_write_time", path, std::error_code(static_cast<int>(error), std::system_category()));
#else
  fs::last_write_time(path, when);
#endif
}

}  // namespace zelvik::test
