#pragma once
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

// Appends the member "pct" of a progress payload: a comma first when a member
// precedes it, then the shortest number that reads back to the same 32-bit
// value (92 is written 92.0), or null when the value is not finite.
void write_progress_pct(std::string& out, float pct, bool after_member);

// {"stage":…,"pct":…,"msg":…}
std::string launch_progress_json(std::string_view stage, float pct, std::string_view msg);

// Sends "launch-progress"; never fails towards the caller.
void emit_launch_progress(EventSink& app, std::string_view stage, float pct, std::string_view msg);

// Success, or "Запуск отменён" once the player pressed cancel or the launcher
// is ending (quitting_flag).
Status check_launch_cancelled();

inline constexpr std::string_view kLaunchCancelledText = "Запуск отменён";

}  // namespace zelvik
