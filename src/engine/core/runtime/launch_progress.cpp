/*
 * Writes the progress payload member by member, so pct keeps its shortest 32-bit form while the
 * JSON library escapes the texts, then hands it to the event sink. The cancel check is separate:
 * it turns either process-wide flag into a failure.
 */
#include "engine/core/runtime/launch_progress.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

void write_progress_pct(std::string& out, float pct, bool after_member) {
  if (after_member) out += ',';
  out += "\"pct\":";
  if (!std::isfinite(pct)) {
    out += "null";
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, pct);
  std::string_view number(buf, static_cast<size_t>(end - buf));
  out += number;
  // to_chars writes 92 as "92", which gets ".0"; 0.5 has a point and 1e+20 an exponent, so both
  // stay as they are.
  if (number.find_first_of(".e") == std::string_view::npos) out += ".0";
}

std::string launch_progress_json(std::string_view stage, float pct, std::string_view msg) {
  using nlohmann::json;
  std::string out = "{\"stage\":";
  out += json(std::string(stage)).dump(-1, ' ', false, json::error_handler_t::replace);
  write_progress_pct(out, pct, true);
  out += ",\"msg\":";
  out += json(std::string(msg)).dump(-1, ' ', false, json::error_handler_t::replace);
  out += '}';
  return out;
}

void emit_launch_progress(EventSink& app, std::string_view stage, float pct, std::string_view msg) {
  try {
    // The payload is built inside the try as well, so a failed allocation there is swallowed too.
    app.emit("launch-progress", launch_progress_json(stage, pct, msg));
  } catch (...) {
    // A lost progress report must never stop the step that made it.
  }
}

Status check_launch_cancelled() {
  // An ending launcher cancels too, whatever a launch did to the flag.
  if (launch_cancel_flag.load() || quitting_flag.load()) return fail(std::string(kLaunchCancelledText));
  return {};
}

}  // namespace zelvik
