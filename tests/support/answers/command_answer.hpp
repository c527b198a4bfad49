#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "commands/dispatcher.hpp"
#include "engine/core/json/strict_json.hpp"
#include "support/answers/recording_event_sink.hpp"

namespace zelvik::test {

// What a command answered: the value's JSON text or the rejection text, and
// how many answers came (a command answers exactly once).
struct CommandAnswer {
  std::optional<std::string> value;
  std::optional<std::string> error;
  int count = 0;
};

class RecordingResponder : public Responder {
 public:
  explicit RecordingResponder(CommandAnswer& answer) : answer_(answer) {}
  void resolve(std::string value_json) override {
    answer_.value = std::move(value_json);
    ++answer_.count;
  }
  void reject(std::string text) override {
    answer_.error = std::move(text);
    ++answer_.count;
  }

 private:
  CommandAnswer& answer_;
};

// A dispatcher that runs asynchronous commands at once on the calling thread.
inline Dispatcher inline_dispatcher() {
  return Dispatcher([](std::function<void()> job) { job(); });
}

// Calls a command with the arguments as the page's text spells them (so a
// member named twice reaches the decoding as it does from the bridge) and
// returns its one answer.
inline CommandAnswer call_command(const Dispatcher& dispatcher, std::string name, std::string_view args_text = "{}") {
  CommandAnswer answer;
  auto args = parse_json_noting_duplicates(args_text);
  if (!args) {
    answer.error = "the test's arguments do not parse: " + args.error();
    return answer;
  }
  static RecordingEventSink events;
  if (!dispatcher.invoke({std::move(name), std::move(args->value), std::make_shared<RecordingResponder>(answer),
                          &events, std::move(args->duplicates)})) {
    answer.error = "not handled";
  }
  return answer;
}

}  // namespace zelvik::test
