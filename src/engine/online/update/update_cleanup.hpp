#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/sleep.hpp"

namespace zelvik {

// How long a start after an update waits for the old launcher to end and its
// old file to go, and how often it retries the deletion meanwhile.
inline constexpr std::chrono::seconds kOldLauncherWait{30};
inline constexpr std::chrono::milliseconds kOldCopyRetry{250};

// Told to the page once after a self-update: the replaced version and the
// running one.
struct UpdateNotice {
  std::string from = {};
  std::string to = {};

  bool operator==(const UpdateNotice&) const = default;
};

// The one notice of this process, under its own lock: stored at most once at
// start, taken (and emptied) by the page's first question.
class UpdateNoticeSlot {
 public:
  void store(UpdateNotice notice);
  std::optional<UpdateNotice> take();

 private:
  std::mutex mutex_;
  std::optional<UpdateNotice> notice_ = {};
};

UpdateNoticeSlot& update_notice_slot();

// What the clean-up draws on; tests pass their own clock, sleep and files.
struct CleanupSeams {
  std::function<std::expected<std::filesystem::path, std::error_code>()> executable = {};
  std::function<std::filesystem::path()> temp_dir = {};
  // Deletes a file; a missing file is success.
  std::function<std::error_code(const std::filesystem::path&)> remove = {};
  // Renames a file within its folder.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      {};
  std::function<std::chrono::steady_clock::time_point()> now = {};
  SleepFn sleep = {};
  // Waits at most the limit for the process to end; true when it has.
  std::function<bool(uint32_t pid, std::chrono::milliseconds limit)> wait_for_process = {};
  UpdateNoticeSlot* notices = nullptr;

  static CleanupSeams real();
};

// The first step of every start, before the single-instance guard and any
// window. With `--zelvik-updated FROM TO PID` among the arguments: waits (at
// most 30 s) for the old launcher PID to end, so it cannot take this start's
// command line as a second instance's and then exit, deletes the old
// executable (retrying while it is held), removes the download folder and
// stores the notice. Without it: removes an old executable and the download
// folder left by an earlier update. Never fails; only the update log records it.
void cleanup_after_update(const std::vector<std::string>& arguments,
                          const CleanupSeams& seams = CleanupSeams::real());

// A replacement cut between its two renames (Windows) left nothing at the
// player's path and the old program as "<exe>.old": it is renamed back.
// True when it was. Every start asks first, before any file of the update
// is removed.
bool restore_launcher_path(const std::filesystem::path& exe,
                           const CleanupSeams& seams = CleanupSeams::real());

}  // namespace zelvik
