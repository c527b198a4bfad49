/*
 * Carries one press of play from the folder claim to the report. play() holds the claim, clears
 * the cancel flag and times the attempt; sign_in_sync_and_launch does the work in order: account,
 * server build, profile, mods, launch request. A step that must succeed returns its error text,
 * and that text becomes the outcome of the whole attempt. The cancel flag is shared with the
 * cancel_launch command and is looked at between the steps.
 */
#include "commands/play_command.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "commands/play_commands.hpp"
#include "engine/core/download/download_set.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/settings/settings.hpp"
#include "engine/game/launch/launch_game.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profiles.hpp"
#include "engine/game/worlds/servers_dat.hpp"
#include "engine/online/account/account_client.hpp"
#include "engine/online/account/session.hpp"
#include "engine/online/account/sign_in.hpp"
#include "engine/online/modpack/fetch_modpack.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "engine/online/modpack/server_build.hpp"
#include "engine/online/site/site_reports.hpp"

namespace zelvik {
namespace {

// Asks the account server at most once, and only when a switch needs it.
class AdminConfirmation {
 public:
  // The optional tells "not asked yet" from "no", so a refusal is remembered too and both switches
  // see one answer within a launch.
  bool confirmed() {
    if (!answer_) answer_ = is_admin();
    return *answer_;
  }

 private:
  std::optional<bool> answer_;
};

// Empties the quick-play slot however the launch ends.
struct QuickPlayReset {
  ~QuickPlayReset() { quick_play_target.clear(); }
};

Result<std::string> sign_in_sync_and_launch(EventSink& app, const PlaySeams& seams) {
  // A folder Java could not name is refused before the mods and the game are fetched for nothing.
  if (auto nameable = check_profile_folder_for_java(std::string(kServerProfileId)); !nameable) {
    return fail(nameable.error());
  }
  emit_launch_progress(app, "auth", 1, "Проверяем вход в ZELVIK ID…");
  // Two layers of result: an error means the check itself failed and keeps its own text, while an
  // empty account means the session no longer holds and the player must sign in again.
  auto account = validate_session(&launch_cancel_flag);
  if (!account) return fail(std::move(account.error()));
  if (!*account) return fail(std::string(kSessionExpiredText));
  // The account supplies the nick and uuid but the token comes from the saved session, which has
  // to be present as well.
  const auto session = load_session();
  if (!session) return fail(std::string(kSignInFirstText));

  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  emit_launch_progress(app, "manifest", 3, "Получаем сборку сервера…");
  auto modpack = fetch_modpack();
  if (!modpack) return fail(std::move(modpack.error()));
  auto build = read_server_build(*modpack);
  if (!build) return fail(std::move(build.error()));
  if (auto profile = upsert_server_profile(build->game_version, build->loader_version); !profile) {
    return fail(std::move(profile.error()));
  }

  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  const Settings settings = load_settings();
  AdminConfirmation admin;
  // The order of the conditions keeps the server question last: it is asked only for a build with
  // own_mods and with the switch on. In every other case the mods are synced, and a failed sync
  // ends the launch.
  if (build->own_mods && settings.adminSkipMods && admin.confirmed()) {
    emit_launch_progress(app, "mods", 25, "Моды не проверяются (режим администратора)");
  } else if (auto synced = sync_mods(app, *modpack, kAccountBaseUrl); !synced) {
    return fail(std::move(synced.error()));
  }

  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  // Declared before the slot is filled and destroyed after launch_game has returned, so the launch
  // still sees the target, and no way out leaves it behind for the next one.
  QuickPlayReset reset_after_launch;
  // Called only when the build names a server address. It shares `admin` with the mod check above,
  // so two active switches cost one request.
  const auto stay_in_menu = [&] { return build->skip_join && settings.adminNoAutojoin && admin.confirmed(); };
  if (!build->server_address.empty() && !stay_in_menu()) {
    // A server list that cannot be written only costs the player the entry.
    (void)ensure_server_entry(kServerProfileId, build->server_name, build->server_address);
    quick_play_target.set({.world = std::nullopt, .server = build->server_address});
  }

  LaunchRequest request;
  request.app = &app;
  request.game_version = build->game_version;
  request.nick = (*account)->nick;
  request.profile_id = std::string(kServerProfileId);
  request.uuid = (*account)->uuid;
  request.access_token = session->token;
  request.xuid = "";
  request.account_url = std::string(kAccountBaseUrl);
  // Read again instead of using `settings`, so a ramMb saved while the mods were syncing counts
  // for this launch.
  request.ram_mb = load_settings().ramMb;
  request.fabric = true;
  request.report_crash = [](int exit_code, const std::string& reason, const std::string& log,
                            std::optional<int> java, CrashReportDone done) {
    // An empty `java` stays empty here instead of turning into 0.
    return report_crash(exit_code, reason, log,
                        java ? std::optional<uint32_t>(static_cast<uint32_t>(*java)) : std::nullopt,
                        std::move(done));
  };
  return seams.launch_game(request);
}

}  // namespace

// The zelvik:: prefix reaches the free functions; without it the names would mean the fields of
// this struct.
PlaySeams PlaySeams::real() {
  return {
      .launch_game = [](const LaunchRequest& request) { return zelvik::launch_game(request); },
      .report_launch = [](bool success, uint64_t launch_ms) { zelvik::report_launch(success, launch_ms); },
  };
}

Result<std::string> play(EventSink& app, const PlaySeams& seams) {
  // The claim stays in this local until play returns, so it spans the sync, the launch and the
  // report.
  const auto claim = GameFolderClaim::take_current();
  if (!claim) return fail(claim.error());
  if (!*claim) return fail(std::string(kGameFolderBusyText));

  const auto started = std::chrono::steady_clock::now();
  // Cleared only once the claim is held: a second press, refused as busy above, must not wipe out
  // a cancel meant for the launch under way.
  launch_cancel_flag.exchange(false);
  // The launcher may have begun to end before the flag was cleared here.
  if (auto going_on = check_launch_cancelled(); !going_on) return fail(going_on.error());
  auto outcome = sign_in_sync_and_launch(app, seams);

  if (outcome && load_settings().hideOnLaunch) hide_main_window();
  // A cancelled download is the player's own choice, not a failed launch.
  if (outcome || outcome.error() != kInstallCancelledText) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    // Whole milliseconds, rounded down: 2.5 s is sent as 2500.
    seams.report_launch(outcome.has_value(), ms > 0 ? static_cast<uint64_t>(ms) : 0);
  }
  return outcome;
}

}  // namespace zelvik
