#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/tuning/gpu_preference.hpp"
#include "platform/process_group.hpp"

namespace zelvik {

class OutputDrain;

// The crash report sends at most this much of the end of the collected logs.
inline constexpr size_t kCrashReportTailBytes = 49152;
inline constexpr std::chrono::milliseconds kShowWindowAfterGame{1500};

// Told once, from any thread, whether the site accepted a crash report.
using CrashReportDone = std::function<void(bool accepted)>;

// Sends the crash report to the site in the background: exit code, reason,
// the scrubbed end of the logs, the Java major. Answers false when the player
// has reports off (nothing is sent and `done` is never called); otherwise the
// post runs on and `done` hears its outcome.
using CrashReporter = std::function<bool(int exit_code, const std::string& reason, const std::string& log,
                                         std::optional<int> java, CrashReportDone done)>;

// The events of one game carry its number (register_running_game): "game-exit"
// {game, profile}; "game-crash" {cause, game, kind, profile, reason, report,
// tail}, where `report` is "sending" while the crash report is on its way and
// "off" when reports are off; then, for a report sent, "game-crash-report"
// {game, sent}, never before that game's "game-crash".
inline constexpr std::string_view kGameCrashReportEvent = "game-crash-report";

// What the launch hands to the watcher of one started game.
struct WatchedGame {
  std::shared_ptr<platform::ProcessGroupLeader> process;
  EventSink* app = nullptr;  // lives as long as the process
  std::string profile_id;
  std::filesystem::path profile_dir;
  std::string player_name;
  std::chrono::system_clock::time_point started;
  GpuChoice gpu = GpuChoice::automatic;
  std::optional<int> java_major;
  CrashReporter report;
  // The token the game was given: hidden wherever it shows in what leaves the machine.
  std::string session_token = {};
  // The game's number in this run of the launcher, named in its events.
  uint64_t game = 0;
  // Tells when the readers of the game's output are done: the crash is
  // explained from the launch log only once the game's last lines are in it.
  std::shared_ptr<OutputDrain> output = {};
};

struct WatcherSeams {
  // Brings the launcher window back some time after the game ended.
  std::function<void()> show_window_later;
  // The user's home folder as text, masked in what leaves the machine.
  std::function<std::optional<std::string>()> home;
  // The rename the profile's settings are written with; tests refuse it to
  // meet a write that fails.
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)>
      rename_settings;
  static WatcherSeams real();
};

// Waits for the game to end, forgets it, tells the page ("game-exit"), brings
// the window back, and, for an end the launcher did not cause with a non-zero
// code, waits for the game's output to reach the launch log (at most
// kOutputDrainLimit), hides the session token in the JVM's fatal-error report, explains the
// crash ("game-crash"), may switch an automatic GPU choice to the integrated
// card (and says so only when the switch was written), and reports the crash.
// Runs on a thread of its own.
void watch_game_process(WatchedGame game, const WatcherSeams& seams = WatcherSeams::real());

// Starts watch_game_process on a detached thread.
void start_game_watcher(WatchedGame game);

// The last `limit` bytes of the text, starting on a character boundary.
std::string_view utf8_tail(std::string_view text, size_t limit);

}  // namespace zelvik
