#pragma once
#include <cstddef>
#include <filesystem>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

// A long evening's game output fed straight into the game-output path: `count`
// generated log lines at `lines_per_second` go through the output reader, the
// launch log (at `log_path`) and the "game-log" batcher to `events`, as a
// running game's would. Returns at once; the lines flow on threads of their
// own, so `events` must live as long as the process. For the memory
// measurement of automation builds.
void stream_generated_game_output(EventSink& events, size_t count, size_t lines_per_second,
                                  const std::filesystem::path& log_path);

// One "game-log" event of `count` generated lines, emitted at once on the
// calling thread: a long batch for the page, ahead of whatever follows it.
void emit_generated_game_log(EventSink& events, size_t count);

}  // namespace zelvik
