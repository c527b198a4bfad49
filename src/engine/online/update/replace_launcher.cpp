#include "engine/online/update/replace_launcher.hpp"

#include <fmt/format.h>

#include "base/version.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/online/log/updater_log.hpp"
#include "engine/online/update/update_paths.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"
#include "platform/program_launch.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// On Windows too: MinGW's library reads Windows' "access denied" as
// permission_denied (a sharing violation is no question of rights).
bool access_denied(const std::error_code& error) {
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted;
}

std::string preparation_failure_text(const std::error_code& error) {
  return access_denied(error) ? std::string("нет прав на папку лаунчера — переустановите его с сайта")
                              : fmt::format("не удалось подготовить замену ({})", system_error_text(error));
}

bool closing(const ReplaceSeams& seams) { return seams.quitting != nullptr && seams.quitting->load(); }

}  // namespace

ExecutableCopySeams ExecutableCopySeams::real() {
  return {.sync = [](const platform::FileHandle& file) { return file.sync(); },
          .close = [](platform::FileHandle& file) { return file.close(); }};
}

std::error_code copy_executable(const platform::FileHandle& from, const fs::path& to,
                                const ExecutableCopySeams& seams) {
  auto target = platform::FileHandle::create(
      to, {.existing = platform::ExistingFile::Refuse, .permissions = 0700, .follow_link = false});
  if (!target) return target.error();
  if (auto error = platform::copy_contents(from, *target)) return error;
  if (auto error = target->set_permissions(0755)) return error;
  if (auto error = seams.sync(*target)) return error;
  return seams.close(*target);
}

ReplaceSeams ReplaceSeams::real() {
  return {
      .executable = platform::running_executable,
      .remove = remove_update_file,
      .rename = platform::rename_replacing,
      .link = platform::make_hard_link,
      .copy = [](const platform::FileHandle& from, const fs::path& to) { return copy_executable(from, to); },
      .spawn = platform::spawn_detached,
      .own_pid = platform::current_process_id(),
      .quitting = &quitting_flag};
}

std::vector<std::string> restart_arguments(std::string_view new_version, uint32_t old_pid) {
  std::vector<std::string> arguments = {std::string(kUpdatedSwitch), std::string(kLauncherVersion),
                                        std::string(new_version), std::to_string(old_pid)};
  if (automation_flag) arguments.emplace_back(kAutomationSwitch);
  return arguments;
}

std::string rollback_launcher(const fs::path& exe, const fs::path& old, std::string failure,
                              const ReplaceSeams& seams) {
  if (const auto error = seams.rename(old, exe)) {
    updater_log(fmt::format("ОТКАТ НЕ УДАЛСЯ: {} (файл: {})", system_error_text(error), path_text(old)));
  } else {
    updater_log("откат: старая версия восстановлена");
  }
  return failure;
}

Status replace_launcher(const platform::FileHandle& downloaded, std::string_view new_version,
                        const ReplaceSeams& seams) {
  if (closing(seams)) return fail(std::string(kUpdateStoppedByCloseText));
  const auto exe = seams.executable();
  if (!exe) return fail(fmt::format("не найден путь к лаунчеру: {}", system_error_text(exe.error())));
  const auto old = old_exe_path(*exe);
  const auto written = new_exe_path(*exe);

  if (platform::entry_status(old, false)) {
    if (seams.remove(old)) {
      return fail(fmt::format("мешает старый файл {} — закройте другие копии лаунчера", path_text(old)));
    }
  }
  // Whatever an earlier, cut replacement left there (a link is removed as one).
  (void)seams.remove(written);
  const auto discard_written = [&](std::string failure) {
    (void)seams.remove(written);
    return fail(std::move(failure));
  };
  if (const auto error = seams.copy(downloaded, written)) {
    return discard_written(fmt::format("не удалось записать новый файл ({})", system_error_text(error)));
  }
  // The copy takes a while: a close meanwhile leaves the installed launcher as it is.
  if (closing(seams)) return discard_written(std::string(kUpdateStoppedByCloseText));
  if (seams.renames_over_running_program) {
    // The old program keeps a second name, then one rename replaces the
    // path's program: the path holds the old one or the new one, never none.
    if (const auto error = seams.link(*exe, old)) return discard_written(preparation_failure_text(error));
    updater_log(fmt::format("{} → {}", path_text(*exe), path_text(old)));
    if (const auto error = seams.rename(written, *exe)) {
      (void)seams.remove(written);
      (void)seams.remove(old);
      return fail(fmt::format("не удалось записать новый файл ({})", system_error_text(error)));
    }
  } else {
    if (const auto error = seams.rename(*exe, old)) return discard_written(preparation_failure_text(error));
    updater_log(fmt::format("{} → {}", path_text(*exe), path_text(old)));
    if (const auto error = seams.rename(written, *exe)) {
      (void)seams.remove(written);
      return fail(rollback_launcher(
          *exe, old, fmt::format("не удалось записать новый файл ({})", system_error_text(error)), seams));
    }
  }
  updater_log(fmt::format("новый файл записан: {}", path_text(*exe)));

  // From here the end of this launcher is the replacement's own. A close that
  // came first wins: the old launcher goes back and nothing is started.
  if (seams.quitting != nullptr && seams.quitting->exchange(true)) {
    return fail(rollback_launcher(*exe, old, std::string(kUpdateStoppedByCloseText), seams));
  }
  const auto started = seams.spawn(*exe, restart_arguments(new_version, seams.own_pid), exe->parent_path());
  if (!started) {
    // Nobody else raised the flag (it was raised here): the launcher goes on.
    // A close of the window meanwhile still ends it: the main window's end
    // asks for the exit whatever the flag says.
    if (seams.quitting != nullptr) seams.quitting->store(false);
    return fail(rollback_launcher(
        *exe, old, fmt::format("новая версия не запустилась ({})", system_error_text(started.error())),
        seams));
  }
  updater_log(fmt::format("запущена версия {} (pid {})", new_version, *started));
  return {};
}

}  // namespace zelvik
