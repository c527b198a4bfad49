/*
 * Leads a page call to its answer. An events call is parked in the event channel. A command is
 * parsed, then passes the automation hook, the permission check, the event and window operations
 * and finally the dispatcher, until one of them settles it. Its answer travels in a shared reply,
 * which a command may keep after call() has returned.
 */
#include "shell/model/page_bridge.hpp"

#include <fmt/format.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/core/runtime/event_relay.hpp"
#include "shell/model/bridge_message.hpp"
#include "shell/model/page_call_reply.hpp"

namespace zelvik {
namespace {

// The page's calls by name (see the bridge script): a command, and the
// standing request for events (see PageEvents).
constexpr std::string_view kCommandCall = "invoke";
constexpr std::string_view kEventsCall = "events";
constexpr std::string_view kBadCallText = "Некорректный вызов команды.";

}  // namespace

// The permission table is held by reference and must outlive the bridge.
PageBridge::PageBridge(const PermissionTable& permissions, PageBridgeHooks hooks, bool automation,
                       MainThreadPost post)
    : permissions_(permissions), hooks_(std::move(hooks)), automation_(automation), post_(post), events_(post) {}

void PageBridge::call(PageCall call, PageAnswer answer) {
  if (call.name == kEventsCall) {
    // Events are for the embedded page only.
    if (call.from_page) {
      events_.wait(std::move(answer));
    } else {
      // An empty batch makes the asking script stop its requests.
      answer("[]");
    }
  } else if (call.name == kCommandCall) {
    command(call, std::move(answer));
  } else {
    std::make_shared<PageCallReply>(std::move(answer), events_.order(), post_)->reject(std::string(kBadCallText));
  }
}

void PageBridge::command(const PageCall& call, PageAnswer answer) {
  // Every answer, the shell's own too, goes behind the events queued before it.
  auto reply = std::make_shared<PageCallReply>(std::move(answer), events_.order(), post_);
  // Only the embedded page may call anything.
  const bool local = call.from_page;
  auto message = read_bridge_message(call.body);
  if (!message) {
    reply->reject(std::string(kBadCallText));
    return;
  }
  const std::string key = std::move(message->cmd);
  nlohmann::json args = std::move(message->args);
  // Comes before the permission check, so a call the hook handles needs no permission; one it
  // declines goes on to that check.
  if (automation_ && local && key.starts_with("automation:") && hooks_.automation_call &&
      hooks_.automation_call(key)) {
    reply->resolve("null");
    return;
  }
  if (auto allowed = check_permission(permissions_, key, "main", local); !allowed) {
    reply->reject(allowed.error());
    return;
  }
  if (key.starts_with("event:") || key.starts_with("window:")) {
    // The object check comes first because looking up a member by name throws on a text or a
    // number.
    if (key == kEventListen && args.is_object()) {
      // A missing "event" reads as null here, so nothing is counted, yet the page still gets an
      // id.
      if (args["event"].is_string()) events_.listened(args["event"].get<std::string>());
      // One sequence serves all event names: the first listener gets 1, the next 2, whatever they
      // listen to. The id matters only to the page's script; events_ counts by name.
      reply->resolve(std::to_string(next_listener_++));
      return;
    }
    if (key == kEventUnlisten) {
      if (args.is_object() && args["event"].is_string()) events_.unlistened(args["event"].get<std::string>());
      reply->resolve("null");
    } else if (hooks_.window_operation && hooks_.window_operation(key)) {
      reply->resolve("null");
    } else {
      reply->reject(fmt::format("Command {} not found", key));
    }
    return;
  }
  bool handled = hooks_.invoke &&
                 hooks_.invoke(CommandCall{key, std::move(args), reply, &app_events(), std::move(message->repeated)});
  // `reply` is shared with the CommandCall, so it is still usable here after the call was moved
  // into the hook.
  if (!handled) reply->reject(fmt::format("Command {} not found", key));
}

}  // namespace zelvik
