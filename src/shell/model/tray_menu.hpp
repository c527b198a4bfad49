#pragma once
#include <chrono>
#include <functional>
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
};

// The tray menu's handler, given the chosen item's id; main thread.
void on_tray_menu_event(std::string_view id, const TrayMenuActions& actions);

}  // namespace zelvik
