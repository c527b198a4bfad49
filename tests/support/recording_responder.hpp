#pragma once
#include <optional>
#include <string>

#include "commands/dispatcher.hpp"

namespace zelvik::test {

// What a command call was answered: the JSON of its value or its failure
// text, and how many answers came (exactly one is right).
struct Answer {
  std::optional<std::string> value;
  std::optional<std::string> error;
  int count = 0;
};

// Writes a call's answer into an Answer the test owns; the test reads it once
// the call's task has run.
class RecordingResponder : public Responder {
 public:
  explicit RecordingResponder(Answer& answer) : answer_(answer) {}
  void resolve(std::string value_json) override {
    answer_.value = std::move(value_json);
    ++answer_.count;
  }
  void reject(std::string text) override {
    answer_.error = std::move(text);
    ++answer_.count;
  }

 private:
  Answer& answer_;
};

}  // namespace zelvik::test
