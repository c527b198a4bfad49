/*
 * Gives this process's id and executable path, and tells whether another process ends within a
 * time limit.
 */
#include "platform/process_info.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

uint32_t current_process_id() { return GetCurrentProcessId(); }

std::expected<std::filesystem::path, std::error_code> running_executable() {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return std::unexpected(windows::last_error());
    // A truncated path returns the buffer size itself, so only a smaller length proves that it
    // fitted: with 260 slots, a result of 260 means trying again with 520.
    if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length));
    name.resize(name.size() * 2);
  }
}

bool wait_for_process_end(uint32_t pid, std::chrono::milliseconds limit) {
  // The handle refers to this very process, so a reused number cannot fool the wait.
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
  // Other failures, such as denied access, answer false: the process may still be running.
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  const DWORD waited = WaitForSingleObject(process, static_cast<DWORD>(limit.count()));
  CloseHandle(process);
  return waited == WAIT_OBJECT_0;
}

}  // namespace zelvik::platform
