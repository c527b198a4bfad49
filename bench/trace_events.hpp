#pragma once
// The progress an engine step reports, timed from its start, on standard
// error when ZELVIK_BENCH_TRACE is set (the line bench keeps it beside each
// run's figures); nothing otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik::bench {

class TraceEvents : public EventSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (!trace_) return;
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::fprintf(stderr, "%8.3f %.*s %s\n", at, static_cast<int>(event.size()), event.data(),
                 payload.c_str());
  }
  void start() { started_ = std::chrono::steady_clock::now(); }

 private:
  bool trace_ = std::getenv("ZELVIK_BENCH_TRACE") != nullptr;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace zelvik::bench
