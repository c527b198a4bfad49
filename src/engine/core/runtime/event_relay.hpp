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

 private:
  std::shared_mutex mutex_;
  EventSink* target_ = nullptr;
};

// The process's relay; never destroyed, so any thread may use it to the end.
EventRelay& app_events();

}  // namespace zelvik
