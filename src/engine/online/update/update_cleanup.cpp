#include "engine/online/update/update_cleanup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "base/version.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/replace_launcher.hpp"
#include "engine/online/update/update_paths.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// A link counts as what is there (MinGW's own look follows it).
bool present(const fs::path& path) { return platform::entry_status(path, false).has_value(); }

// Never follows a link out of the folder.
void remove_folder(const fs::path& folder) { (void)platform::remove_tree(folder); }

std::optional<uint32_t> process_id(const std::string& text) {
  uint32_t pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid == 0) return std::nullopt;
  return pid;
}

std::string argument_at(const std::vector<std::string>& arguments, size_t index) {
  return index < arguments.size() ? arguments[index] : std::string();
}

// Deletes the old executable, retrying every 250 ms until 30 s after `start`.
void remove_old_copy(const fs::path& old, std::chrono::steady_clock::time_point start,
                     const CleanupSeams& seams) {
  if (present(old)) {
    while (true) {
      if (seams.now() - start >= kOldLauncherWait) {
        updater_log(fmt::format("старая версия не удалилась за 30 с, попробуем при следующем запуске: {}",
                                path_text(old)));
        return;
      }
      seams.sleep(kOldCopyRetry);
      if (!seams.remove(old) || !present(old)) break;
    }
  }
  updater_log("старая версия удалена");
}

}  // namespace

void UpdateNoticeSlot::store(UpdateNotice notice) {
  std::lock_guard lock(mutex_);
  notice_ = std::move(notice);
}

std::optional<UpdateNotice> UpdateNoticeSlot::take() {
  std::lock_guard lock(mutex_);
  auto notice = std::move(notice_);
  notice_.reset();
  return notice;
}

UpdateNoticeSlot& update_notice_slot() {
  static UpdateNoticeSlot slot;
  return slot;
}

CleanupSeams CleanupSeams::real() {
  return {.executable = platform::running_executable,
          .temp_dir = update_temp_dir,
          .remove = remove_update_file,
          .rename = platform::rename_replacing,
          .now = std::chrono::steady_clock::now,
          .sleep = real_sleep,
          .wait_for_process = platform::wait_for_process_end,
          .notices = &update_notice_slot()};
}

bool restore_launcher_path(const fs::path& exe, const CleanupSeams& seams) {
  const auto old = old_exe_path(exe);
  if (present(exe) || !present(old)) return false;
  if (const auto error = seams.rename(old, exe)) {
    updater_log(fmt::format("ОТКАТ НЕ УДАЛСЯ: {} (файл: {})", system_error_text(error), path_text(old)));
    return false;
  }
  updater_log("откат: старая версия восстановлена");
  return true;
}

void cleanup_after_update(const std::vector<std::string>& arguments, const CleanupSeams& seams) {
  const auto exe = seams.executable();
  if (!exe) return;
  // Before anything is removed: the old copy may be the only program left.
  (void)restore_launcher_path(*exe, seams);
  const auto old = old_exe_path(*exe);
  // A new launcher whose writing was cut never took the executable's name.
  (void)seams.remove(new_exe_path(*exe));
  const auto switch_at = std::find(arguments.begin(), arguments.end(), kUpdatedSwitch);

  if (switch_at == arguments.end()) {
    if (!present(old)) return;
    if (!seams.remove(old)) updater_log(fmt::format("удалён оставшийся файл {}", path_text(old)));
    remove_folder(seams.temp_dir());
    return;
  }

  const auto index = static_cast<size_t>(switch_at - arguments.begin());
  const auto from = argument_at(arguments, index + 1);
  const auto to = argument_at(arguments, index + 2);
  updater_log(fmt::format("запуск после обновления {} → {} (сейчас {})", from, to, kLauncherVersion));
  const auto start = seams.now();
  // The old launcher started this one and is ending. Until it has ended it
  // still answers as the running instance, and this start would hand its
  // command line over to it and exit, leaving no launcher at all.
  if (const auto old_pid = process_id(argument_at(arguments, index + 3))) {
    if (!seams.wait_for_process(*old_pid, kOldLauncherWait)) {
      updater_log(fmt::format("старый процесс {} не завершился за 30 с", *old_pid));
    }
  }
  remove_old_copy(old, start, seams);
  remove_folder(seams.temp_dir());
  seams.notices->store(UpdateNotice{.from = from, .to = std::string(kLauncherVersion)});
}

}  // namespace zelvik
