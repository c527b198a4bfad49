#pragma once
#include <webkit2/webkit2.h>

#include <map>
#include <string>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

// Delivers named events to the main window's page from any thread. The event
// reaches the page's bridge as its name and its payload's JSON text, which the
// bridge parses: no script is ever built from the payload itself. An event the
// page does not listen to is dropped here: the page never hears of it (a
// game's live log, which the page does not follow, costs it nothing).
class PageEvents : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override;

  // Main thread only. Null once the view is gone: later events are dropped.
  void attach(WebKitWebView* view) { view_ = view; }

  // Main thread only: the page's subscriptions, counted by event name.
  void listened(const std::string& event) { ++listeners_[event]; }
  void unlistened(const std::string& event);

 private:
  WebKitWebView* view_ = nullptr;         // touched on the main thread only
  std::map<std::string, int> listeners_;  // touched on the main thread only
};

}  // namespace zelvik
