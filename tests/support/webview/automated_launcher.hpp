#pragma once
#ifdef _WIN32
// The tests' Windows program run whole, as a player starts it, with a test
// session: its web view is the stand-in, and the test plays the page over
// the program's control channel (tests/app/windows/automation/), sending
// the page's calls and reading its events (Windows only).
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/core/net/http_client.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik::test {

// What a session's program is given: the player's folders and the hosts it
// reaches (the test's fixture servers, with the test authority).
struct AutomationSettings {
  std::filesystem::path profile;
  std::filesystem::path app_data;
  HttpTestSettings http;
  // What the stand-in runtime answers the environment's creation with.
  HRESULT webview_creation_result = S_OK;
  // The step the stand-in takes and never answers ("environment",
  // "controller", "script", "navigation"; "" for none), and the program's
  // limit of each step's answer (0 for its own).
  std::string webview_never_answers = {};
  std::chrono::milliseconds webview_step_limit{0};
  // The port of a Chromium relay (support/webview/chromium_relay.hpp): the program's
  // page runs there, its own scripts and all; 0 for the stand-in.
  uint16_t chromium_relay = 0;
  // How long the system takes to destroy the closed window "main" (as under
  // Wine without a window manager, some 2 s); 0: at once.
  unsigned late_destruction_ms = 0;
};

// Writes the settings file a session's program reads (--automation FILE).
void write_automation_settings(const std::filesystem::path& file, const AutomationSettings& settings);

// A page event as the page hears it: its name and payload.
struct PageEvent {
  std::string name;
  nlohmann::json payload;
};

class AutomatedLauncher {
 public:
  // Starts `program --automation settings_file`; ready() tells whether its
  // window came up.
  AutomatedLauncher(const std::filesystem::path& program, const std::filesystem::path& settings_file);
  // Ends the program if it still runs.
  ~AutomatedLauncher();
  AutomatedLauncher(const AutomatedLauncher&) = delete;
  AutomatedLauncher& operator=(const AutomatedLauncher&) = delete;

  // Waits for the program's window "main" and its tray window.
  bool ready(std::chrono::milliseconds limit = std::chrono::seconds(120));
  HWND main_window() const { return main_; }
  HWND tray_window() const { return tray_; }
  pid_t pid() const { return process_.pid(); }

  // A command as the page calls it: the answer's JSON ({"ok": value} or
  // {"err": text}); null, with the test failed naming the command, when none
  // came within `limit` or the program ended first.
  nlohmann::json invoke(const std::string& command, nlohmann::json args = nlohmann::json::object(),
                        std::chrono::milliseconds limit = std::chrono::seconds(300));
  // Subscribes the page to `event` (and keeps the page's standing request
  // for events, as the page's bridge does).
  void listen(const std::string& event);
  // Waits for the first event named `name` at or after place `from` among
  // the events heard so far whose payload `match` accepts: its place.
  std::optional<size_t> wait_for_event(const std::string& name, size_t from = 0,
                                       const std::function<bool(const nlohmann::json&)>& match = {},
                                       std::chrono::milliseconds limit = std::chrono::seconds(300));
  // The events heard so far, in order.
  std::vector<PageEvent> events() const;
  size_t event_count() const;

  // The next time the tray's menu opens it answers with the item of this text.
  bool choose_in_tray_menu(const std::string& item);

  // A failed start's message box: its text once it is shown (nothing when
  // the program ended or showed none within `limit`); and the player's OK.
  std::optional<std::string> wait_for_box(std::chrono::milliseconds limit = std::chrono::seconds(120));
  bool press_ok_in_box();

  // The web link the program handed to the desktop's "open" at place
  // `place` (0 for its first), once it has; nothing when it had not within `limit`.
  std::optional<std::string> wait_for_opened_link(size_t place,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(30));

  // Waits for the program's end: its exit code.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(60)) const {
    return process_.wait_exit(limit);
  }

 private:
  // Sends one control line with a fresh id; `events_poll` marks the page's
  // standing request for events. The id.
  int64_t send(nlohmann::json line, bool events_poll = false);
  std::optional<nlohmann::json> answer(int64_t id, std::chrono::milliseconds limit);
  void read_lines();
  void ask_for_events();

  // How long the program may take to end once it is ended.
  static constexpr std::chrono::milliseconds kEndLimit{30000};

  SpawnedProcess process_;
  HWND main_ = nullptr;
  HWND tray_ = nullptr;
  std::mutex write_mutex_;  // one line at a time on the channel
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int64_t next_id_ = 1;
  bool ended_ = false;
  bool got_ready_ = false;
  std::optional<std::string> box_;
  std::vector<std::string> opened_links_;
  bool asking_ = false;
  std::map<int64_t, nlohmann::json> answers_;
  std::vector<int64_t> polls_;
  std::vector<PageEvent> events_;
  std::thread reader_;
};

}  // namespace zelvik::test
#endif
