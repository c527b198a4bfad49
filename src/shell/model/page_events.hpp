#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/runtime/event_sink.hpp"
#include "shell/model/page_call.hpp"

namespace zelvik {

// Delivers named events to the main window's page from any thread. The page's
// bridge keeps one request standing on the events channel; it is answered with
// every event queued since the last answer, oldest first, each as its name and
// its payload's JSON text, which the bridge parses: no script is ever built
// from a payload. (A script per event left every payload's text in the web
// process's script caches: tens of megabytes while a game's live log streamed
// to a listener.) An event the page does not listen to is dropped here: the
// page never hears of it.
class PageEvents : public EventSink {
  struct State;

 public:
  // Where a command's answer waits for the events queued before it. It stays
  // usable after the PageEvents is gone (answers may still be on their way to
  // the main thread then): an answer is sent at once.
  class Order {
   public:
    // Main thread only: runs `send` once every event queued before it has
    // been handed to the page, so the page hears both in the order they
    // happened. Events queue only for a page that asks for them, so an answer
    // is never held for a page that never will.
    void after_queued(std::function<void()> send) const;

   private:
    friend class PageEvents;
    std::weak_ptr<State> state_;
  };

  // Events reach the main thread through `post`.
  explicit PageEvents(MainThreadPost post);
  PageEvents(const PageEvents&) = delete;
  PageEvents& operator=(const PageEvents&) = delete;
  ~PageEvents() override;

  void emit(std::string_view event, std::string payload_json) override;

  // Main thread only: whether the page's view exists. Once it is gone, queued
  // and later events are dropped.
  void attach(bool view);

  // Main thread only: a new document replaced the page. What was queued for
  // the old one is dropped and its request answered with no events; events
  // queue again once the new page asks for them.
  void page_replaced();

  // Main thread only: the page's subscriptions, counted by event name.
  void listened(const std::string& event);
  void unlistened(const std::string& event);

  // Main thread only: the page's standing request for events, answered as soon
  // as an event is queued. A newer request (a reloaded page's) answers the
  // older one with no events.
  void wait(PageAnswer answer);

  Order order() const;

 private:
  // Shared with the jobs queued for the main thread, which may run after the
  // PageEvents is gone; touched on the main thread only.
  std::shared_ptr<State> state_;
  MainThreadPost post_;
};

}  // namespace zelvik
