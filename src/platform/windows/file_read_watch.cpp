#include "platform/file_read_watch.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

// Windows tells of no reads, so this watch only sees the file go: a removal
// or a rename of it in its folder's change notices.
struct FileReadWatch::System {
  HANDLE folder = INVALID_HANDLE_VALUE;
  HANDLE changed = nullptr;    // the pending folder read's completion
  HANDLE cancelled = nullptr;  // set once, by cancel()
  OVERLAPPED pending{};
  bool reading = false;
  std::wstring folder_path;
  std::wstring name;  // the file's name in its folder
  alignas(DWORD) char notices[16 * 1024];

  // Asks for the folder's next notices; false when the system will not.
  bool start() {
    ResetEvent(changed);
    pending = {};
    pending.hEvent = changed;
    reading = ReadDirectoryChangesW(folder, notices, sizeof notices, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME,
                                    nullptr, &pending, nullptr);
    return reading;
  }

  // Whether the notices that came in tell of the file's removal or rename.
  bool gone(DWORD bytes) const {
    // More notices than the buffer held: they are lost, so look at the name.
    if (bytes == 0) return missing();
    for (DWORD at = 0; at < bytes;) {
      const auto* notice = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(notices + at);
      const bool away =
          notice->Action == FILE_ACTION_REMOVED || notice->Action == FILE_ACTION_RENAMED_OLD_NAME;
      // Names in a folder are the same whatever their case.
      if (away &&
          CompareStringOrdinal(notice->FileName, static_cast<int>(notice->FileNameLength / sizeof(WCHAR)),
                               name.c_str(), static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
        return true;
      }
      if (notice->NextEntryOffset == 0) break;
      at += notice->NextEntryOffset;
    }
    return false;
  }

  bool missing() const {
    return GetFileAttributesW(windows::long_path(folder_path + L"\\" + name).c_str()) ==
           INVALID_FILE_ATTRIBUTES;
  }
};

FileReadWatch::FileReadWatch(const std::filesystem::path& path) : system_(std::make_unique<System>()) {
  System& watch = *system_;
  watch.cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  watch.changed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::error_code error;
  const auto full = std::filesystem::absolute(path, error);
  if (error || watch.changed == nullptr) return;
  watch.name = full.filename().native();
  watch.folder_path = full.parent_path().native();
  // Watched from now on: the notices between two reads are kept for the next.
  watch.folder = CreateFileW(windows::long_path(watch.folder_path).c_str(), FILE_LIST_DIRECTORY,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
  if (watch.folder != INVALID_HANDLE_VALUE && !watch.start()) {
    CloseHandle(watch.folder);
    watch.folder = INVALID_HANDLE_VALUE;
  }
}

FileReadWatch::~FileReadWatch() {
  System& watch = *system_;
  if (watch.reading) {
    // The system writes into the buffer until the read is really over.
    CancelIoEx(watch.folder, &watch.pending);
    DWORD bytes = 0;
    GetOverlappedResult(watch.folder, &watch.pending, &bytes, TRUE);
  }
  if (watch.folder != INVALID_HANDLE_VALUE) CloseHandle(watch.folder);
  if (watch.changed != nullptr) CloseHandle(watch.changed);
  if (watch.cancelled != nullptr) CloseHandle(watch.cancelled);
}

void FileReadWatch::cancel() {
  if (system_->cancelled != nullptr) SetEvent(system_->cancelled);
}

FileReadWatch::Outcome FileReadWatch::wait_until(std::chrono::steady_clock::time_point deadline) {
  System& watch = *system_;
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Outcome::TimedOut;
    const HANDLE waits[2] = {watch.cancelled, watch.changed};
    const DWORD woken = WaitForMultipleObjects(watch.reading ? 2 : 1, waits, FALSE,
                                               static_cast<DWORD>(std::min<int64_t>(left.count(), 60'000)));
    if (woken == WAIT_OBJECT_0) return Outcome::Cancelled;
    if (woken == WAIT_FAILED) return Outcome::TimedOut;
    if (woken != WAIT_OBJECT_0 + 1) continue;
    DWORD bytes = 0;
    const bool done = GetOverlappedResult(watch.folder, &watch.pending, &bytes, FALSE);
    watch.reading = false;
    if (done && watch.gone(bytes)) return Outcome::Gone;
    if (done) {
      watch.start();
    } else if (watch.missing()) {
      return Outcome::Gone;  // the watch ended with its folder, say
    }
  }
}

}  // namespace zelvik::platform
