#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

inline constexpr std::string_view kTrayOpenId = "tray-open";
inline constexpr std::string_view kTrayQuitId = "tray-quit";
inline constexpr const char* kTrayOpenText = "Открыть лаунчер";
inline constexpr const char* kTrayQuitText = "Выход";
inline constexpr const char* kTrayExitEvent = "tray-exit";

// The page is told "tray-exit" this long before the tray's quit ends the process.
inline constexpr std::chrono::milliseconds kTrayQuitDelay{1500};

// Runs a job on the main thread after a delay (a GLib timer; a fake in tests).
using RunLater = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

struct TrayMenuActions {
  std::function<void()> show_main_window;
  EventSink* events = nullptr;
  RunLater later;
  std::function<void(int exit_code)> request_exit;
  // Whether the tray's quit has asked for the exit, shared by every copy of
  // these actions. The quitting flag cannot tell: others raise it too (the
  // self-update for its restart, lowering it again when that start fails)
  // without the process ending.
  std::shared_ptr<bool> exit_asked = std::make_shared<bool>(false);
};

// The tray menu's handler, given the chosen item's id; main thread. "Выход"
// tells the page and ends the launcher after kTrayQuitDelay, however the
// quitting flag stood: `request_exit` may be asked again for an end already
// on its way, never twice by the tray.
void on_tray_menu_event(std::string_view id, const TrayMenuActions& actions);

}  // namespace zelvik
