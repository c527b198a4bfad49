#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/result.hpp"
#include "base/sleep.hpp"
#include "base/target_platform.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/install/game_folder_lock.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/launch/args_file_removal.hpp"
#include "engine/game/launch/auth_agent.hpp"
#include "engine/game/launch/game_watcher.hpp"
#include "engine/game/tuning/gpu_preference.hpp"
#include "platform/child_process.hpp"

namespace zelvik {

// What the play command hands to the launch.
struct LaunchRequest {
  EventSink* app = nullptr;  // lives as long as the process (the game's threads use it)
  std::string game_version;  // a version id or "latest"
  std::string nick;          // the account's name; the game gets sanitize_player_name of it
  std::string profile_id;
  std::string uuid;
  std::string access_token;
  std::string xuid;
  // The account server's base address; empty starts the game without the
  // authentication agent.
  std::string account_url;
  uint32_t ram_mb = 0;  // the settings' `ramMb`; 0 = chosen automatically
  // The loader when the profile list has no entry for the profile.
  bool fabric = true;
  // Sends a crash of this game to the site (the play command passes report_crash).
  CrashReporter report_crash;
};

inline constexpr std::string_view kLaunchStartedText = "started";
// A refused or busy start is tried once more after this pause.
inline constexpr std::chrono::milliseconds kJavaStartRetryPause{1500};
// A game that ended with a non-zero code within this time did not start.
inline constexpr std::chrono::milliseconds kEarlyExitCheck{900};

using SpawnFn = std::function<std::expected<platform::ChildProcess, std::error_code>(const platform::ChildSpec&)>;
using InstallFn = std::function<Result<InstalledVersion>(const GameFolderLock& held, EventSink& app,
                                                         std::string_view game_version, std::string_view loader,
                                                         const std::optional<std::string>& loader_version)>;

struct LaunchSeams {
  // The system the game is installed and started for.
  Platform platform = host_platform();
  // install_version_locked with the platform above.
  InstallFn install;
  AuthAgentSeams agent = AuthAgentSeams::real();
  SpawnFn spawn = platform::ChildProcess::spawn;
  std::function<Result<std::optional<std::filesystem::path>>(EventSink& app, const std::filesystem::path& java)>
      reinstall_java;
  // The pause before a retried start.
  SleepFn sleep = real_sleep;
  // Lets the fresh game run for the early-exit check (kEarlyExitCheck).
  std::function<void(platform::ProcessGroupLeader& game, std::chrono::milliseconds)> settle;
  std::function<void(WatchedGame)> start_watcher = start_game_watcher;
  GpuSeams gpu = GpuSeams::real();
  // How long an argument file no Java read stays after the start.
  std::chrono::milliseconds args_file_lifetime = kArgsFileLifetime;
  static LaunchSeams real();
};

// Refuses a profile whose folder Java could not name (on Windows a character
// outside the ANSI code page, which Java reads its command line in): every
// launch hands Java paths under it. Made before anything is downloaded for
// the launch.
Status check_profile_folder_for_java(const std::string& profile_id);

// Installs or checks the profile's game, prepares the authentication agent,
// starts Java with the game, watches its first moments and hands it to the
// running-game list and the watcher. "started", or the player's sentence.
// One launch of a game folder is in its install-and-start phase at a time; a
// second waits for it. Runs on a worker (it blocks for the installation and
// the start).
Result<std::string> launch_game(const LaunchRequest& request, const LaunchSeams& seams = LaunchSeams::real());

}  // namespace zelvik
