#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "commands/dispatcher.hpp"
#include "support/answers/command_answer.hpp"

namespace zelvik::test {

// A dispatcher with every command body of the program, whose asynchronous
// commands run to their end inside `call`.
class CommandCaller {
 public:
  CommandCaller() { register_command_bodies(dispatcher_); }

  // Calls a command by name with its JSON arguments, as the page does.
  CommandAnswer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    CommandAnswer answer;
    if (!dispatcher_.invoke({std::move(name), std::move(args), std::make_shared<RecordingResponder>(answer), nullptr})) {
      return {};
    }
    return answer;
  }

 private:
  Dispatcher dispatcher_{[](std::function<void()> job) { job(); }};
};

// The value answer expected of a call.
inline CommandAnswer answered(std::string value_json) { return {std::move(value_json), std::nullopt, 1}; }
// The rejection expected of a call.
inline CommandAnswer rejected(std::string text) { return {std::nullopt, std::move(text), 1}; }

inline bool operator==(const CommandAnswer& a, const CommandAnswer& b) {
  return a.value == b.value && a.error == b.error && a.count == b.count;
}

inline std::ostream& operator<<(std::ostream& out, const CommandAnswer& answer) {
  out << "{value: " << answer.value.value_or("-") << ", error: " << answer.error.value_or("-")
      << ", count: " << answer.count << "}";
  return out;
}

}  // namespace zelvik::test
