#pragma once
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "engine/online/discord/discord_rpc.hpp"
#include "engine/online/discord/presence_activity.hpp"

namespace zelvik {

inline constexpr std::chrono::seconds kPresencePassPause{5};

// What one pass of the presence loop asks of the world.
struct PresenceSeams {
  // GET /zelvik/status without a token.
  std::function<Result<nlohmann::json>()> fetch_status;
  // The saved session's access token, if any.
  std::function<std::optional<std::string>()> access_token;
  // POST /zelvik/presence with {"accessToken": token}.
  std::function<Result<nlohmann::json>(const std::string& token)> heartbeat;
  // True while a game the launcher started runs.
  std::function<bool()> game_running;
  std::function<std::chrono::steady_clock::time_point()> monotonic_now;
  // Seconds since 1970 (0 for a clock set earlier).
  std::function<int64_t()> unix_now;
  // The wait between two passes (kPresencePassPause).
  std::function<void()> pause;

  static PresenceSeams real();
};

// The loop's state between passes.
struct PresenceState {
  int64_t launcher_start = 0;
  std::optional<std::chrono::steady_clock::time_point> last_status_fetch;
  PresenceConfig config = PresenceConfig::empty();
  std::optional<int64_t> game_start;
  std::optional<std::chrono::steady_clock::time_point> last_heartbeat;
  std::string state_text;
  uint32_t players_online = 0;
  uint32_t players_max = 0;
  std::optional<PresenceUpdate> last_update;
  // What the last built activity was built from: the same again needs no new build.
  std::optional<PlayState> last_play;
  std::optional<PresenceConfig> last_config;
};

// One pass: refresh the settings when due, heartbeat while a game runs, build
// the activity; answers the update to hand over when it changed.
std::optional<PresenceUpdate> presence_pass(PresenceState& state, const PresenceSeams& seams);

// The loop's body: starts at the launcher start time (unix_now), then runs
// one pass after another with a pause between them, handing each changed
// update to `updates`; returns when a hand-over fails because the Discord
// thread no longer receives.
void presence_loop(PresenceSender updates, const PresenceSeams& seams);

// Starts the Discord thread and runs presence_loop with the real seams on a
// thread of its own, every 5 s, for the rest of the run. Started once, at
// setup; a second call does nothing.
void start_presence();

}  // namespace zelvik
