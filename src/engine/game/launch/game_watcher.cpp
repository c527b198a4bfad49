#include "engine/game/launch/game_watcher.hpp"

#include <nlohmann/json.hpp>
#include <thread>

#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/crash/crash_classify.hpp"
#include "engine/game/crash/crash_logs.hpp"
#include "engine/game/crash/log_scrub.hpp"
#include "engine/game/profiles/profile_settings.hpp"
#include "platform/known_folders.hpp"

namespace zelvik {

std::string_view utf8_tail(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text;
  size_t start = text.size() - limit;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

WatcherSeams WatcherSeams::real() {
  return {[] {
            std::thread([] {
              std::this_thread::sleep_for(kShowWindowAfterGame);
              show_main_window_if_hidden();
            }).detach();
          },
          []() -> std::optional<std::string> {
            auto home = platform::user_profile_dir();
            if (!home) return std::nullopt;
            return path_text(*home);
          },
          real_rename};
}

void watch_game_process(WatchedGame game, const WatcherSeams& seams) {
  const auto pid = static_cast<uint32_t>(game.process->pid());
  const auto ended = game.process->wait();
  unregister_running_game(pid);
  game.app->emit("game-exit", nlohmann::json(game.profile_id).dump());
  seams.show_window_later();

  if (take_stop_mark(pid) || !ended || *ended == 0) return;
  const int exit_code = *ended;

  const std::string log =
      hide_token_value(collect_crash_logs(game.profile_dir, game.started), game.session_token);
  CrashAnalysis analysis = classify_crash(log);
  if (game.gpu == GpuChoice::automatic && needs_gpu_fallback(analysis.kind, analysis.cause, log)) {
    if (patch_profile_settings(game.profile_id, nlohmann::json{{"gpu", "integrated"}},
                               seams.rename_settings)) {
      analysis.reason = kGpuFallbackText;
      analysis.kind = crash_kind::kGpuFallback;
    } else {
      // Nothing was switched: the player makes the switch by hand.
      analysis.reason = kGpuFallbackFailedText;
    }
  }
  const auto home = seams.home();
  // The tail is shown in the page, which has a streamer mode, and the report
  // leaves the machine: neither carries the token, the home folder or the nick.
  // Nor does the reason, which quotes mod names from the log.
  const std::string reason = scrub_log_text(analysis.reason, home, game.player_name);
  nlohmann::json crash = {{"cause", scrub_crash_text(analysis.cause, home, game.player_name)},
                          {"kind", analysis.kind},
                          {"profile", game.profile_id},
                          {"reason", reason},
                          {"tail", scrub_log_text(analysis.tail, home, game.player_name)}};
  game.app->emit("game-crash", crash.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (game.report) {
    game.report(exit_code, reason,
                scrub_log_text(utf8_tail(log, kCrashReportTailBytes), home, game.player_name),
                game.java_major);
  }
}

void start_game_watcher(WatchedGame game) {
  std::thread([game = std::move(game)]() mutable { watch_game_process(std::move(game)); }).detach();
}

}  // namespace zelvik
