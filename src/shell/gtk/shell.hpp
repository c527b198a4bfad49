#pragma once
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "commands/dispatcher.hpp"
#include "engine/core/runtime/event_relay.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/model/app_context.hpp"
#include "shell/model/navigation_guard.hpp"
#include "shell/model/page_bridge.hpp"
#include "shell/model/run_events.hpp"

namespace zelvik {

class Shell;

// What the program plugs into the shell.
struct ShellHooks {
  std::function<void(Shell&, const HandOver&)> on_second_instance;
  std::function<void(Shell&)> setup;        // once the window "main" exists
  std::function<bool(CommandCall)> invoke;  // the command dispatcher
  std::function<void(Shell&, const RunEvent&)> on_run_event;
  LinkOpener open_outside;  // web links the guard sends out
  // Test sessions only (`automation`): the page's "automation:" calls; true when handled.
  std::function<bool(std::string_view key)> automation_call;
};

// The desktop shell: the window "main" with the embedded page, the page
// bridge with its permission check, events to the page, the single-instance
// hand-over and the event loop. Main thread only, except events().
class Shell {
 public:
  // `automation` lets a WebDriver session drive the main view (test builds).
  Shell(const AppContext& context, ShellHooks hooks, bool automation);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Serves hand-overs from the primary instance's guard while the loop runs.
  void watch_second_instances(InstanceGuard& guard);

  // Creates the window "main", runs the setup hook, shows the window and runs
  // the loop until an exit is asked for; returns the exit code.
  int run();

  // Ends the loop with this code.
  void request_exit(int code);

  // Keeps `part` (the tray icon, say) alive as long as the shell.
  void adopt(std::shared_ptr<void> part) { parts_.push_back(std::move(part)); }

  GtkWindow* main_window() const { return window_; }
  WebKitWebView* main_view() const { return view_; }
  // Where the page's events go: the process's relay (app_events), which
  // outlives the shell and drops what comes after it.
  EventSink& events() { return app_events(); }
  const AppContext& context() const { return context_; }

 private:
  void create_main_window();
  bool window_operation(std::string_view key);

  const AppContext& context_;
  ShellHooks hooks_;
  bool automation_;
  GMainLoop* loop_ = nullptr;
  int exit_code_ = 0;
  WebKitWebContext* web_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  PageBridge bridge_;
  guint instance_watch_ = 0;
  std::vector<std::shared_ptr<void>> parts_;
};

}  // namespace zelvik
