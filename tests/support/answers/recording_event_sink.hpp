#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik::test {

// Keeps every event it is given, for tests to read back or wait on.
class RecordingEventSink : public EventSink {
 public:
  void emit(std::string_view event, std::string payload_json) override {
    if (on_emit) on_emit(event, payload_json);
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), std::move(payload_json));
    }
    changed_.notify_all();
  }

  // Runs on the emitting thread for each event, before it is kept: what the
  // test makes happen at a given moment of the work (set before the work starts).
  std::function<void(std::string_view event, const std::string& payload_json)> on_emit;

  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // The "launch-progress" events as "{stage} {pct} {msg}", pct as the JSON
  // number it was sent as ("15.0", "17.4").
  std::vector<std::string> progress() const {
    std::vector<std::string> lines;
    for (const auto& [event, payload] : events()) {
      if (event != "launch-progress") continue;
      auto parsed = nlohmann::json::parse(payload);
      lines.push_back(parsed["stage"].get<std::string>() + " " + parsed["pct"].dump() + " " +
                      parsed["msg"].get<std::string>());
    }
    return lines;
  }

  // The progress as "{stage} {msg}" steps: percentages left out, a step
  // repeated by one download after another folded into one, and the asset
  // counts "Ассеты K/N" written as such.
  std::vector<std::string> steps() const {
    std::vector<std::string> steps;
    for (const auto& line : progress()) {
      std::string stage = line.substr(0, line.find(' '));
      std::string message = line.substr(line.find(' ', stage.size() + 1) + 1);
      if (message.starts_with("Ассеты ") && message.find('/') != std::string::npos) message = "Ассеты K/N";
      std::string step = stage + " " + message;
      if (steps.empty() || steps.back() != step) steps.push_back(step);
    }
    return steps;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Waits until `seen` holds for the events so far (or the time limit passed).
  template <class Seen>
  bool wait_until(Seen seen, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return seen(events_); });
  }

  // Waits until at least `count` events arrived (or the time limit passed).
  bool wait_for_count(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<std::string, std::string>> events_;
};

}  // namespace zelvik::test
