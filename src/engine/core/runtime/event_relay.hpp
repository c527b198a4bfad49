#pragma once
#include <shared_mutex>
#include <string>
#include <string_view>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

// The sink every command, game thread and tray action sends the page's events
// to. It outlives the window: it hands events to the sink attached (the
// window's page) and drops them once none is, so a job still running while
// the launcher ends never reaches a page that is gone.
class EventRelay final : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override;

  // Events go to `target` from now on (nowhere when null). Returns once no
  // event is still being handed to the previous one, which may then go.
  void attach(EventSink* target);

  // Runs `hand_over` while a sink is attached, as an event would be handed
  // to it, and nothing once none is: for what reaches the same page besides
  // its events (the answers to its calls). True when it ran.
  template <class HandOver>
  bool while_attached(HandOver&& hand_over) {
    std::shared_lock lock(mutex_);
    if (!target_) return false;
    hand_over();
    return true;
  }

 private:
  std::shared_mutex mutex_;
  EventSink* target_ = nullptr;
};

// The process's relay; never destroyed, so any thread may use it to the end.
EventRelay& app_events();

}  // namespace zelvik
