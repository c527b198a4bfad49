#ifdef _WIN32
#include <windows.h>

#include "support/file_gone.hpp"

namespace zelvik::test {

bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto gone = [&] {
    std::error_code error;
    return !std::filesystem::exists(std::filesystem::symlink_status(path, error));
  };
  // Watched first, looked at second: a removal in between is not missed.
  std::error_code error;
  const auto folder = std::filesystem::absolute(path, error).parent_path();
  const HANDLE watch = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (watch == INVALID_HANDLE_VALUE) return gone();
  while (!gone()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Woken by any name change in the folder; the look above tells whether it was this one.
    if (WaitForSingleObject(watch, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) break;
    if (!FindNextChangeNotification(watch)) break;
  }
  FindCloseChangeNotification(watch);
  return gone();
}

}  // namespace zelvik::test
#endif
