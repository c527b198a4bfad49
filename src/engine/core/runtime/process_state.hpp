#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// Every piece of state the whole process shares, in one place. Each can be
// touched from any thread. Besides what is defined below, some lives beside
// the operations that guard it, and is listed here:
//   the running-game list, the count of games registered and the stop marks
//     (running_games.hpp), changed only through the functions there;
//   the table of game folders being installed into (GameFolderLock,
//     engine/game/install/game_folder_lock.hpp), changed only by that type;
//   the game folders this process has claimed (game_folder_claim.hpp; the
//     claim itself is a lock file the system keeps for every process), taken
//     and released only through GameFolderClaim;
//   the count that names this launcher's holds on game folders
//     (game_holds.hpp; the holds themselves are files the games keep);
//   app_handle_cell (app/main_window.hpp): the shell, filled once when the
//     window "main" is set up, never emptied; the display work does nothing
//     until then. It holds a type of a higher layer.
// Functions elsewhere fill and read the slots below; their own headers say
// when (install_main_window_requests, set_external_window_opener,
// remember_picked_folder, install_folder_picker).

// Set once the launcher is exiting: window, display and tray work then does
// nothing, and every check of the launch's cancel fails (no game starts).
extern std::atomic<bool> quitting_flag;

// Set by the player's cancel; cleared at the start of play and of the file check.
extern std::atomic<bool> launch_cancel_flag;

// The number of file checks running; while above 0, installed files are checked strictly.
extern std::atomic<int64_t> verify_in_progress;

// True while a tray host shows the launcher's icon, so that a hidden window
// can be brought back from it. Without one, hiding would strand the player:
// the window is minimised instead.
extern std::atomic<bool> tray_present_flag;

// The switch a WebDriver session starts a test build with; set once at start
// when it was given, so that a self-update starts the new launcher for the
// same session.
inline constexpr std::string_view kAutomationSwitch = "--automation";
extern std::atomic<bool> automation_flag;

// Raises verify_in_progress for its lifetime and lowers it exactly once,
// whichever way the check ends.
class VerifyInProgressGuard {
 public:
  VerifyInProgressGuard() { verify_in_progress.fetch_add(1); }
  ~VerifyInProgressGuard() { verify_in_progress.fetch_sub(1); }
  VerifyInProgressGuard(const VerifyInProgressGuard&) = delete;
  VerifyInProgressGuard& operator=(const VerifyInProgressGuard&) = delete;
};

// One value the process shares, guarded by its own mutex; readers get a copy,
// so nothing is called while the lock is held.
template <class T>
class GuardedSlot {
 public:
  void set(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    value_.reset();
  }
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  // Looks at the value and changes it in one step.
  template <class Use>
  auto update(Use&& use) {
    std::lock_guard lock(mutex_);
    return use(value_);
  }

 private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

// Which world or server the next game start opens directly.
struct QuickPlayTarget {
  std::optional<std::string> world;
  std::optional<std::string> server;
};

using QuickPlaySlot = GuardedSlot<QuickPlayTarget>;
extern QuickPlaySlot quick_play_target;

// The folder the player just picked in the folder picker: the one folder
// set_game_folder accepts, once.
extern GuardedSlot<std::filesystem::path> picked_game_folder;

// The main window's visibility as code below the shell asks for it; the shell
// installs the real operations when it sets the window up (see
// main_window_requests.hpp). Until then the requests do nothing.
struct MainWindowRequests {
  std::function<void()> hide;
  std::function<void()> show_if_hidden;
};
extern GuardedSlot<MainWindowRequests> main_window_requests;

// The system's folder picker as code below the shell reaches it: it shows a
// picker titled `title` and calls `answer` exactly once, from any thread, with
// the chosen folder or nullopt when the player closed it. The desktop shell
// installs it (see shell/gtk/folder_picker.hpp); until then no picker exists.
using FolderAnswerFn = std::function<void(std::optional<std::filesystem::path> chosen)>;
using FolderPickerFn = std::function<void(std::string title, FolderAnswerFn answer)>;
extern GuardedSlot<FolderPickerFn> folder_picker;
// How code below the shell ends the application with an exit code (see
// app_exit_request.hpp); the shell installs it when it sets up.
using AppExitFn = std::function<void(int exit_code)>;
extern GuardedSlot<AppExitFn> app_exit_requester;

// The in-app window of last resort for a link no browser could take; the
// desktop shell installs it (see links/open_external.hpp).
struct ParsedLink;
using ExternalWindowFn = std::function<Status(const ParsedLink& link)>;
extern GuardedSlot<ExternalWindowFn> external_window_opener;

}  // namespace zelvik
