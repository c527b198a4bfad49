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

}  // namespace

std::error_code copy_executable(const platform::FileHandle& from, const fs::path& to) {
  auto target = platform::FileHandle::create(
      to, {.existing = platform::ExistingFile::Refuse, .permissions = 0700, .follow_link = false});
  if (!target) return target.error();
  if (auto error = platform::copy_contents(from, *target)) return error;
  if (auto error = target->set_permissions(0755)) return error;
  if (auto error = target->sync()) return error;
  return target->close();
}

ReplaceSeams ReplaceSeams::real() {
  return {.executable = platform::running_executable,
          .remove = remove_update_file,
          .rename = platform::rename_replacing,
          .copy = copy_executable,
          .spawn = platform::spawn_detached,
          .own_pid = platform::current_process_id()};
}

std::vector<std::string> restart_arguments(std::string_view new_version, uint32_t old_pid) {
  std::vector<std::string> arguments = {std::string(kUpdatedSwitch), std::string(kLauncherVersion),
                                        std::string(new_version), std::to_string(old_pid)};
  if (automation_flag) arguments.emplace_back(kAutomationSwitch);
  return arguments;
}

std::string rollback_launcher(const fs::path& exe, const fs::path& old, std::string failure,
                              const ReplaceSeams& seams) {
  (void)seams.remove(exe);
  if (const auto error = seams.rename(old, exe)) {
    updater_log(fmt::format("ОТКАТ НЕ УДАЛСЯ: {} (файл: {})", system_error_text(error), path_text(old)));
  } else {
    updater_log("откат: старая версия восстановлена");
  }
  return failure;
}

Status replace_launcher(const platform::FileHandle& downloaded, std::string_view new_version,
                        const ReplaceSeams& seams) {
  const auto exe = seams.executable();
  if (!exe) return fail(fmt::format("не найден путь к лаунчеру: {}", system_error_text(exe.error())));
  const auto old = old_exe_path(*exe);

  std::error_code state;
  if (fs::exists(fs::symlink_status(old, state))) {
    if (seams.remove(old)) {
      return fail(fmt::format("мешает старый файл {} — закройте другие копии лаунчера", path_text(old)));
    }
  }
  if (const auto error = seams.rename(*exe, old)) {
    if (access_denied(error)) return fail("нет прав на папку лаунчера — переустановите его с сайта");
    return fail(fmt::format("не удалось подготовить замену ({})", system_error_text(error)));
  }
  updater_log(fmt::format("{} → {}", path_text(*exe), path_text(old)));

  if (const auto error = seams.copy(downloaded, *exe)) {
    return fail(rollback_launcher(
        *exe, old, fmt::format("не удалось записать новый файл ({})", system_error_text(error)), seams));
  }
  updater_log(fmt::format("новый файл записан: {}", path_text(*exe)));

  const auto started = seams.spawn(*exe, restart_arguments(new_version, seams.own_pid), exe->parent_path());
  if (!started) {
    return fail(rollback_launcher(
        *exe, old, fmt::format("новая версия не запустилась ({})", system_error_text(started.error())), seams));
  }
  updater_log(fmt::format("запущена версия {} (pid {})", new_version, *started));
  return {};
}

}  // namespace zelvik
