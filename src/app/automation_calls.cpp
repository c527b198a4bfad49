/*
 * Turns the text key of a test call into an action and answers whether the key was understood.
 * Keys that carry numbers are matched by prefix and the rest is parsed strictly, so a malformed
 * count gives false before anything starts; plain keys must match whole. For the streamed output,
 * true means only that it was started.
 */
#include "app/automation_calls.hpp"

#include <charconv>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "app/automation_output.hpp"
#include "engine/game/launch/game_output.hpp"
#include "platform/process_info.hpp"

#include "base/panic.hpp"
#include "engine/core/runtime/main_window_requests.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "shell/gtk/main_thread.hpp"

#ifdef ZELVIK_AUTOMATION
namespace zelvik {
namespace {

// A whole decimal number.
std::optional<size_t> count_of(std::string_view text) {
  size_t count = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), count);
  // from_chars stops at the first non-digit and still reports success, so the end is checked too:
  // "12x" reads 12 but is refused. Empty text, a sign and a value too large for size_t are refused
  // as well.
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
  return count;
}

// "COUNT:PER_SECOND" as two numbers.
std::optional<std::pair<size_t, size_t>> two_counts(std::string_view text) {
  // Splits at the first colon: "500:20" gives {500, 20}, while "500:20:1" fails because "20:1" is
  // not a whole number.
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto first = count_of(text.substr(0, colon));
  const auto second = count_of(text.substr(colon + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace

bool run_automation_call(std::string_view key, EventSink& events) {
  constexpr std::string_view game_output = "automation:game_output:";
  if (key.starts_with(game_output)) {
    const auto counts = two_counts(key.substr(game_output.size()));
    if (!counts) return false;
    const auto log_path = std::filesystem::temp_directory_path() /
                          ("zelvik-generated-output-" + std::to_string(platform::current_process_id()) + ".log");
    stream_generated_game_output(events, counts->first, counts->second, log_path);
    // The open log keeps taking lines; only its name goes.
    delete_file_later(log_path);
    return true;
  }
  constexpr std::string_view game_log_batch = "automation:game_log_batch:";
  if (key.starts_with(game_log_batch)) {
    const auto count = count_of(key.substr(game_log_batch.size()));
    if (!count) return false;
    emit_generated_game_log(events, *count);
    return true;
  }
  if (key == "automation:hide_main_window") {
    worker_pool().post([] { hide_main_window(); });
  } else if (key == "automation:panic_main") {
    // Thrown inside the job so that the main thread's failure handler gets it, not this function's
    // caller. With the panic hook installed the process ends with code 101, whereas the worker's
    // panic below leaves it running.
    run_on_main([] { throw Panic("проверочная паника в главном потоке"); });
  } else if (key == "automation:panic_worker") {
    worker_pool().post([] { throw Panic("проверочная паника в задаче"); });
  } else {
    return false;
  }
  return true;
}

}  // namespace zelvik
#endif  // ZELVIK_AUTOMATION
