/*
 * Makes up game log lines and delivers them in two ways. The streamed way poses as a game's output
 * pipe: the output threads read from GeneratedOutput, which holds them back to the asked pace. The
 * batch way skips the pipe, the log and the pacing. Both use the same line maker, whose text
 * depends only on the line's number.
 */
#include "app/automation_output.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "engine/game/launch/game_output.hpp"

namespace zelvik {
namespace {

// The `n`th line of a generated evening: like a game's chat and render log.
std::string generated_line(size_t n) {
  return fmt::format(
      "[{:02}:{:02}:{:02}] [Render thread/INFO]: [System] [CHAT] <Игрок_{:04}> строка {:07} вечернего лога, "
      "рынок у ратуши открыт",
      n / 3600 % 24, n / 60 % 60, n % 60, n % 1000, n);
}

// Generated lines, handed out no faster than the pace.
class GeneratedOutput : public OutputPipe {
 public:
  // A pace of 0 is raised to 1, or no line would ever come due and the read would wait forever.
  GeneratedOutput(size_t count, size_t lines_per_second)
      : count_(count), per_second_(std::max<size_t>(1, lines_per_second)), start_(std::chrono::steady_clock::now()) {}

  size_t read_some(char* buffer, size_t capacity) override {
    if (made_ == count_) return 0;
    const auto due = [this] {
      const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
      // Counted from the start, not from the last read, so a slow reader catches up: at 200 lines
      // a second, 1.5 s makes 300 due.
      return std::min(count_, size_t(elapsed * double(per_second_)));
    };
    while (due() <= made_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const size_t until = due();
    size_t used = 0;
    while (made_ < until) {
      const std::string line = generated_line(made_) + '\n';
      // Only whole lines are handed out; one that does not fit is not counted in made_ and comes
      // first in the next read.
      if (used + line.size() > capacity) break;
      std::memcpy(buffer + used, line.data(), line.size());
      used += line.size();
      ++made_;
    }
    return used;
  }

 private:
  size_t count_;
  size_t per_second_;
  std::chrono::steady_clock::time_point start_;
  size_t made_ = 0;
};

}  // namespace

void stream_generated_game_output(EventSink& events, size_t count, size_t lines_per_second,
                                  const std::filesystem::path& log_path) {
  auto log = std::make_shared<LaunchLog>(log_path);
  spawn_output_threads(std::make_unique<GeneratedOutput>(count, lines_per_second), std::move(log), events);
}

void emit_generated_game_log(EventSink& events, size_t count) {
  nlohmann::json lines = nlohmann::json::array();
  for (size_t n = 0; n < count; ++n) lines.push_back(generated_line(n));
  events.emit("game-log", lines.dump());
}

}  // namespace zelvik
