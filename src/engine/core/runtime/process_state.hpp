#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace zelvik {

// Process-wide state shared by the shell, the commands and the engine.
// Also process-wide, with their operations beside them: the running-game list
// and the stop marks (running_games.hpp).

// Set once the launcher is exiting: window, display and tray work then does nothing.
extern std::atomic<bool> quitting_flag;

// Set by the player's cancel; cleared at the start of play and of the file check.
extern std::atomic<bool> launch_cancel_flag;

// The number of file checks running; while above 0, installed files are checked strictly.
extern std::atomic<int64_t> verify_in_progress;

// Raises verify_in_progress for its lifetime and lowers it exactly once,
// whichever way the check ends.
class VerifyInProgressGuard {
 public:
  VerifyInProgressGuard() { verify_in_progress.fetch_add(1); }
  ~VerifyInProgressGuard() { verify_in_progress.fetch_sub(1); }
  VerifyInProgressGuard(const VerifyInProgressGuard&) = delete;
  VerifyInProgressGuard& operator=(const VerifyInProgressGuard&) = delete;
};

// Which world or server the next game start opens directly.
struct QuickPlayTarget {
  std::optional<std::string> world;
  std::optional<std::string> server;
};

// The one slot holding the quick-play target, guarded by its own mutex.
class QuickPlaySlot {
 public:
  void set(QuickPlayTarget target);
  void clear();
  std::optional<QuickPlayTarget> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<QuickPlayTarget> target_;
};

extern QuickPlaySlot quick_play_target;

}  // namespace zelvik
