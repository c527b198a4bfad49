#pragma once
#include <functional>
#include <string_view>

#include "commands/dispatcher.hpp"
#include "shell/model/page_call.hpp"
#include "shell/model/page_events.hpp"
#include "shell/model/permissions.hpp"

namespace zelvik {

// What a shell plugs into its page bridge.
struct PageBridgeHooks {
  std::function<bool(CommandCall)> invoke;  // the command dispatcher
  // The shell's own window operations ("window:..."); true when done, false
  // when the key is none of them or there is no window.
  std::function<bool(std::string_view key)> window_operation;
  // Test sessions only (`automation`): the page's "automation:" calls; true when handled.
  std::function<bool(std::string_view key)> automation_call;
};

// The page's bridge between a shell's web view and the launcher: the calls
// arrive as their name and body with the web view's way of answering them,
// and go to the event channel, the permission check, the shell's own
// operations or the command dispatcher. Each web view adapter only carries a
// request in and the answer's bytes out. Main thread only, except events().
class PageBridge {
 public:
  PageBridge(const PermissionTable& permissions, PageBridgeHooks hooks, bool automation, MainThreadPost post);
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Answers `call` exactly once through `answer`, now or later.
  void call(PageCall call, PageAnswer answer);

  PageEvents& events() { return events_; }

 private:
  void command(const PageCall& call, PageAnswer answer);

  const PermissionTable& permissions_;
  PageBridgeHooks hooks_;
  bool automation_;
  MainThreadPost post_;
  PageEvents events_;
  int64_t next_listener_ = 1;
};

}  // namespace zelvik
