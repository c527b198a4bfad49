#pragma once
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "commands/dispatcher.hpp"

namespace zelvik::test {

// How a command call was answered: the JSON text of its value or the text of
// its rejection.
struct CommandAnswer {
  std::optional<std::string> value;
  std::optional<std::string> error;
  int count = 0;
};

// A dispatcher with every command body of the program, whose asynchronous
// commands run to their end inside `call`.
class CommandCaller {
 public:
  CommandCaller() { register_command_bodies(dispatcher_); }

  // Calls a command by name with its JSON arguments, as the page does.
  CommandAnswer call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto answer = std::make_shared<Recorder>();
    if (!dispatcher_.invoke({std::move(name), std::move(args), answer, nullptr})) return {};
    return answer->answer;
  }

 private:
  struct Recorder : Responder {
    CommandAnswer answer;
    void resolve(std::string value_json) override {
      answer.value = std::move(value_json);
      ++answer.count;
    }
    void reject(std::string text) override {
      answer.error = std::move(text);
      ++answer.count;
    }
  };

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
