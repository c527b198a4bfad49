#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "support/files/file_gone.hpp"

namespace zelvik::test {

namespace {

// Waits until `reached` holds, at most `limit`; looked at again at each change
// the folder of `path` tells of (`changes`: FILE_NOTIFY_CHANGE_*). What it
// last answered.
bool wait_in_folder(const std::filesystem::path& path, DWORD changes, std::chrono::milliseconds limit,
                    const std::function<bool()>& reached) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Watched first, looked at second: a change in between is not missed.
  std::error_code error;
  const auto folder = std::filesystem::absolute(path, error).parent_path();
  const HANDLE watch = FindFirstChangeNotificationW(folder.c_str(), FALSE, changes);
  if (watch == INVALID_HANDLE_VALUE) return reached();
  while (!reached()) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Woken by any such change in the folder; the look above tells whether
    // it was this one. Looked at again now and then too: Wine folds changes
    // that come together into one notice, which may come before the last.
    const auto wait = std::min<long long>(left.count(), 250);
    const DWORD woken = WaitForSingleObject(watch, static_cast<DWORD>(wait));
    if (woken == WAIT_TIMEOUT) continue;
    if (woken != WAIT_OBJECT_0 || !FindNextChangeNotification(watch)) break;
  }
  FindCloseChangeNotification(watch);
  return reached();
}

bool wait_for_name(const std::filesystem::path& path, bool there, std::chrono::milliseconds limit) {
  return wait_in_folder(path, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME, limit, [&] {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error)) == there;
  });
}

}  // namespace

bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return wait_for_name(path, false, limit);
}

bool wait_until_there(const std::filesystem::path& path, std::chrono::milliseconds limit) {
  return wait_for_name(path, true, limit);
}

std::optional<std::string> read_when_complete(const std::filesystem::path& path,
                                              const std::function<bool(const std::string&)>& complete,
                                              std::chrono::milliseconds limit) {
  std::optional<std::string> whole;
  const auto look = [&] {
    // Not there yet, held open by its writer, or part-written: looked at again.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    if (!complete(bytes)) return false;
    whole = std::move(bytes);
    return true;
  };
  wait_in_folder(path, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE,
                 limit, look);
  return whole;
}

}  // namespace zelvik::test
#endif
