#include "engine/core/runtime/event_relay.hpp"

#include <mutex>

namespace zelvik {

void EventRelay::emit(std::string_view event, std::string payload_json) {
  std::shared_lock lock(mutex_);
  if (target_) target_->emit(event, std::move(payload_json));
}

void EventRelay::attach(EventSink* target) {
  std::unique_lock lock(mutex_);
  target_ = target;
}

EventRelay& app_events() {
  // Deliberately never destroyed: the game's threads may send to the end of the process.
  static EventRelay* relay = new EventRelay;
  return *relay;
}

}  // namespace zelvik
