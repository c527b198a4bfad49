#ifdef _WIN32
#include <windows.h>

#include "support/file_gone.hpp"

namespace zelvik::test {

namespace {

// Waits until a file is at `path` (`there`) or not, at most `limit`.
bool wait_for_name(const std::filesystem::path& path, bool there, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto reached = [&] {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) == there;
  };
  // Watched first, looked at second: a change in between is not missed.
  std::error_code error;
  const auto folder = std::filesystem::absolute(path, error).parent_path();
  const HANDLE watch =
      FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME);
  if (watch == INVALID_HANDLE_VALUE) return reached();
  while (!reached()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Woken by any name change in the folder; the look above tells whether it was this one.
    if (WaitForSingleObject(watch, static_cast<DWORD>(left.count())) != WAIT_OBJECT_0) break;
    if (!FindNextChangeNotification(watch)) break;
  }
  FindCloseChangeNotification(watch);
  return reached();
}

}  // namespace

bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return wait_for_name(path, false, limit);
}

bool wait_until_there(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return wait_for_name(path, true, limit);
}

}  // namespace zelvik::test
#endif
