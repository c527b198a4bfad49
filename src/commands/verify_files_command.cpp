#include "commands/verify_files_command.hpp"

#include "commands/play_commands.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/profiles/profiles.hpp"
#include "engine/online/modpack/fetch_modpack.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "engine/online/modpack/server_build.hpp"

namespace zelvik {
namespace {

Status check_build_and_files(EventSink& app, bool mods_only, const VerifyFilesSeams& seams) {
  emit_launch_progress(app, "manifest", 2, "Получаем сборку сервера…");
  auto modpack = fetch_modpack();
  if (!modpack) return fail(std::move(modpack.error()));
  auto build = read_server_build(*modpack);
  if (!build) return fail(std::move(build.error()));
  if (auto profile = upsert_server_profile(build->game_version, build->loader_version); !profile)
    return profile;
  if (!mods_only) {
    emit_launch_progress(app, "install", 4, "Проверяем Minecraft, Fabric и Java…");
    if (auto installed = seams.install_version(app, build->game_version, build->loader_version); !installed) {
      return installed;
    }
  }
  // The administrator's skip of the mods is for play only: a check always syncs.
  return sync_mods(app, *modpack, kAccountBaseUrl);
}

}  // namespace

VerifyFilesSeams VerifyFilesSeams::real() {
  return {.install_version = [](EventSink& app, std::string_view game_version,
                                const std::optional<std::string>& loader_version) -> Status {
    auto installed = zelvik::install_version(app, game_version, "fabric", loader_version);
    if (!installed) return fail(std::move(installed.error()));
    return {};
  }};
}

Result<std::string> verify_files(EventSink& app, bool mods_only, const VerifyFilesSeams& seams) {
  // Claimed first: games start only under the claim, so none can begin
  // between the look below and the check.
  const auto claim = GameFolderClaim::take_current();
  if (!claim) return fail(claim.error());
  if (!*claim) return fail(std::string(kGameFolderBusyText));
  if (!list_running_games().empty() || game_runs_in((*claim)->folder()))
    return fail(std::string(kCloseGameBeforeCheckText));

  launch_cancel_flag.exchange(false);
  // The launcher may have begun to end before the flag was cleared here.
  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  // Lowered when this function returns or unwinds, before the page hears the answer.
  VerifyInProgressGuard checking;
  if (auto checked = check_build_and_files(app, mods_only, seams); !checked)
    return fail(std::move(checked.error()));
  emit_launch_progress(app, "done", 100, "Файлы проверены");
  return std::string(mods_only ? "Моды сборки проверены — всё в порядке."
                               : "Файлы игры проверены — всё в порядке.");
}

}  // namespace zelvik
