#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// Where named events for the page go. The desktop shell delivers them to every
// listening window from any thread; an event nobody listens to is dropped.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // `payload_json` is the event's payload as JSON text.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
};

}  // namespace zelvik
