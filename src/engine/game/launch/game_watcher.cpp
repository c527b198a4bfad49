#include "engine/game/launch/game_watcher.hpp"

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/crash/crash_classify.hpp"
#include "engine/game/crash/crash_logs.hpp"
#include "engine/game/crash/jvm_error_report.hpp"
#include "engine/game/crash/log_scrub.hpp"
#include "engine/game/launch/child_output_pipe.hpp"
#include "engine/game/launch/game_output.hpp"
#include "engine/game/profiles/profile_settings.hpp"
#include "platform/known_folders.hpp"

namespace zelvik {

namespace {

// The site's verdict on a crash report may come back before the crash event
// is out (a post refused without sending answers at once). It waits for that
// event, so the page always hears of the crash before the report's fate.
class ReportVerdict {
 public:
  ReportVerdict(EventSink* app, uint64_t game) : app_(app), game_(game) {}

  void arrived(bool accepted) {
    {
      std::lock_guard lock(mutex_);
      if (!crash_sent_) {
        held_ = accepted;
        return;
      }
    }
    send(accepted);
  }

  void crash_sent() {
    std::optional<bool> held;
    {
      std::lock_guard lock(mutex_);
      crash_sent_ = true;
      held = held_;
    }
    if (held) send(*held);
  }

 private:
  void send(bool accepted) {
    app_->emit(kGameCrashReportEvent, nlohmann::json{{"game", game_}, {"sent", accepted}}.dump());
  }

  EventSink* app_;
  uint64_t game_;
  std::mutex mutex_;
  bool crash_sent_ = false;
  std::optional<bool> held_;
};

}  // namespace

namespace {

// The end of the log the report sends: scrubbed before it is cut, so no piece
// of a secret the cut would leave escapes the masks. The scrubbing works on a
// bounded end of the log (the masks rewrite the text for each match, and a
// home folder can stand on every line of megabytes), begun at a whole line,
// so that no secret is cut at its start either.
std::string report_tail(std::string_view log, const std::optional<std::string>& home,
                        std::string_view player_name) {
  std::string_view end = utf8_tail(log, kCrashReportTailBytes + kGameOutputLineLimit);
  if (end.size() < log.size()) {
    if (const auto feed = end.find('\n'); feed != std::string_view::npos) end.remove_prefix(feed + 1);
  }
  return std::string(utf8_tail(scrub_log_text(end, home, player_name), kCrashReportTailBytes));
}

}  // namespace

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
  game.app->emit("game-exit", nlohmann::json{{"game", game.game}, {"profile", game.profile_id}}.dump());
  seams.show_window_later();

  if (take_stop_mark(pid) || !ended || *ended == 0) return;
  const int exit_code = *ended;
  // What the game printed last explains its end best, and its readers may
  // still be writing it (a message left open comes out only at the stream's end).
  if (game.output) game.output->wait(kOutputDrainLimit);
  // The explanation of a fatal JVM error asks the player to send its report.
  hide_token_in_jvm_error_report(game.profile_dir, static_cast<int>(pid), game.session_token);

  const std::string log =
      hide_token_value(collect_crash_logs(game.profile_dir, game.started, static_cast<int>(pid)), game.session_token);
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
  // The report goes first, so that the crash event can say whether one is on
  // its way; its verdict is held back until that event is out.
  const auto verdict = std::make_shared<ReportVerdict>(game.app, game.game);
  const bool reporting =
      game.report && game.report(exit_code, reason, report_tail(log, home, game.player_name), game.java_major,
                                 [verdict](bool accepted) { verdict->arrived(accepted); });
  nlohmann::json crash = {{"cause", scrub_crash_text(analysis.cause, home, game.player_name)},
                          {"game", game.game},
                          {"kind", analysis.kind},
                          {"profile", game.profile_id},
                          {"reason", reason},
                          {"report", reporting ? "sending" : "off"},
                          {"tail", scrub_log_text(analysis.tail, home, game.player_name)}};
  game.app->emit("game-crash", crash.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  verdict->crash_sent();
}

void start_game_watcher(WatchedGame game) {
  std::thread([game = std::move(game)]() mutable { watch_game_process(std::move(game)); }).detach();
}

}  // namespace zelvik
