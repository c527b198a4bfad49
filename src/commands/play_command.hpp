#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/launch/launch_game.hpp"

namespace zelvik {

inline constexpr std::string_view kSessionExpiredText = "Войдите в ZELVIK ID заново — сессия истекла.";

// What play does outside itself besides the account server and the files;
// tests pass their own.
struct PlaySeams {
  std::function<Result<std::string>(const LaunchRequest&)> launch_game;
  // Sends the launch report (it sends nothing while sendReports is off).
  std::function<void(bool success, uint64_t launch_ms)> report_launch;

  static PlaySeams real();
};

// The play button: checks the sign-in, fetches the server build, makes the
// server profile and its mods match it, lists the server in the game and
// marks it for quick play, starts the game, hides the launcher and reports
// the attempt. "started", or the player's sentence. While another launch or
// file check prepares the game folder it answers at once and changes nothing.
// The administrator switches adminSkipMods and adminNoAutojoin count only
// while the account server confirms the player is an administrator.
Result<std::string> play(EventSink& app, const PlaySeams& seams = PlaySeams::real());

}  // namespace zelvik
