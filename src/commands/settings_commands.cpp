/*
 * Answers the page's short questions about settings, memory, version and running games, and passes
 * on its orders to cancel a launch or stop a game. No settings are kept here: each command loads
 * or saves them through the settings module. Handlers copy the seams they need, so the seams
 * object may go after registration, but the notice slot is held by pointer and must outlive the
 * handlers.
 */
#include "commands/settings_commands.hpp"

#include "base/app_identity.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/settings/settings.hpp"
#include "platform/physical_memory.hpp"

namespace zelvik {

namespace {

using Json = nlohmann::ordered_json;

// A new setting has to be added here too, or get_settings leaves it out.
Json settings_json(const Settings& s) {
  return Json{{"ramMb", s.ramMb},
              {"sendReports", s.sendReports},
              {"streamerMode", s.streamerMode},
              {"hideOnLaunch", s.hideOnLaunch},
              {"adminSkipUpdates", s.adminSkipUpdates},
              {"adminSkipMods", s.adminSkipMods},
              {"adminNoAutojoin", s.adminNoAutojoin}};
}

}  // namespace

SettingsCommandSeams SettingsCommandSeams::real() {
  return {[] { return platform::physical_memory().total_bytes; }, &update_notice_slot(), StopGameSeams::real()};
}

void register_settings_commands(Dispatcher& dispatcher, const SettingsCommandSeams& seams) {
  dispatcher.set_body("get_settings",
                      [](const CommandArgs&, EventSink&) -> Result<Json> { return settings_json(load_settings()); });
  dispatcher.set_body("set_settings", [](const CommandArgs& args, EventSink&) -> Result<Json> {
    // The dispatcher has read the same value already and refused any flaw.
    auto settings = settings_from_json(args.at(0));
    if (!settings) return fail(settings.error());
    // The page gets null only after the save has succeeded; a value that fails to parse never
    // reaches the save.
    if (auto saved = save_settings(*settings); !saved) return fail(saved.error());
    return nullptr;
  });
  // Shifting by 20 turns bytes into whole MiB, rounding down: 8589934592 bytes give 8192.
  dispatcher.set_body("total_ram_mb", [memory = seams.total_memory_bytes](const CommandArgs&, EventSink&)
                                          -> Result<Json> { return memory() >> 20; });
  dispatcher.set_body("app_version", [](const CommandArgs&, EventSink&) -> Result<Json> {
    return std::string(kLauncherVersion);
  });
  dispatcher.set_body("update_notice", [notices = seams.notices](const CommandArgs&, EventSink&) -> Result<Json> {
    auto notice = notices->take();
    if (!notice) return nullptr;
    return notice->to;
  });
  dispatcher.set_body("cancel_launch", [](const CommandArgs&, EventSink&) -> Result<Json> {
    // Only raises the flag; the work stops when it next looks. play and verify_files lower it at
    // their start, so a cancel sent while nothing runs does not stop the next launch.
    launch_cancel_flag.exchange(true);
    return nullptr;
  });
  dispatcher.set_body("running_games", [](const CommandArgs&, EventSink&) -> Result<Json> {
    // This launcher's games in start order, then those an earlier (or
    // another) launcher started in the same game folder, as far as their
    // holds tell.
    auto games = list_running_games();
    for (auto& other : games_of_other_launchers(game_dir())) games.push_back(std::move(other));
    return games;
  });
  dispatcher.set_body("stop_game", [stop = seams.stop](const CommandArgs&, EventSink&) -> Result<Json> {
    if (auto stopped = stop_game(std::nullopt, stop); !stopped) return fail(stopped.error());
    return nullptr;
  });
}

}  // namespace zelvik
