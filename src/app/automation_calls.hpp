#pragma once
#include <string_view>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

// What a test session may trigger that the page never can: the play command's
// hiding of the window, panics on the main thread and in a worker task, and a
// game's output generated into `events` ("automation:game_output:COUNT:PER_SECOND"),
// and one long batch of it at once ("automation:game_log_batch:COUNT").
// Wired only in automation builds started with --automation. True when `key`
// names one of them. Exists only in automation builds.
bool run_automation_call(std::string_view key, EventSink& events);

}  // namespace zelvik
