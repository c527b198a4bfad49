/*
 * Finds out which major version a Java executable is by running it with -version, and remembers
 * the answer for the process. A probe goes from the raw output to its version line to the major
 * number, and a failure at any step gives nothing. The check against a game's requirement builds
 * on the cached probe, so repeated checks of an unchanged file start no new process.
 */
#include "engine/game/java/java_probe.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/text.hpp"
#include "engine/game/java/java_version.hpp"
#include "platform/child_process.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// To the file system's finest: a Java replaced within the same second is probed again.
using Stamp = std::optional<std::chrono::system_clock::time_point>;

struct ProbeAnswer {
  Stamp stamp;
  uint32_t major = 0;
};

// java_probe_cache: paths compare component by component.
struct JavaProbeCache {
  std::mutex mutex;
  std::map<fs::path, ProbeAnswer> answers;
};

JavaProbeCache& java_probe_cache() {
  static JavaProbeCache cache;
  return cache;
}

Stamp stamp_of(const fs::path& java) { return platform::last_write_time(java); }

}  // namespace

// Java prints its version to standard error, so that stream is read and standard output is thrown
// away. The exit code is not looked at; the text alone counts.
std::optional<std::string> java_version_output(const fs::path& java, std::chrono::milliseconds limit) {
  // Its own process group, so that a wrapper script's children die with it.
  auto child = platform::ChildProcess::spawn({.program = java,
                                              .arguments = {"-version"},
                                              .out = platform::ChildOutput::discard,
                                              .err = platform::ChildOutput::pipe,
                                              .own_process_group = true});
  if (!child) return std::nullopt;
  auto ended = platform::run_to_end(*child, limit);
  if (!ended) return std::nullopt;
  return lossy_utf8(ended->err);
}

std::optional<std::string> run_java_version(const fs::path& java, std::chrono::milliseconds limit) {
  const auto output = java_version_output(java, limit);
  if (!output) return std::nullopt;
  return find_version_line(*output);
}

std::optional<uint32_t> probe_java_version(const fs::path& java, std::chrono::milliseconds limit) {
  // Taken before the run: if the file is replaced meanwhile, the answer is stored under the old
  // time and the next call probes again.
  const Stamp stamp = stamp_of(java);
  auto& cache = java_probe_cache();
  {
    std::lock_guard lock(cache.mutex);
    const auto found = cache.answers.find(java);
    // Two empty stamps compare equal, so a file whose time cannot be read keeps its first answer.
    if (found != cache.answers.end() && found->second.stamp == stamp) return found->second.major;
  }
  // Runs without the lock, so a slow Java does not hold up other probes. Two threads may probe the
  // same file at once; the later one overwrites the entry. Failures are not stored and are tried
  // again next time.
  const auto line = run_java_version(java, limit);
  if (!line) return std::nullopt;
  const auto major = parse_java_major(*line);
  if (!major) return std::nullopt;
  std::lock_guard lock(cache.mutex);
  cache.answers.insert_or_assign(java, ProbeAnswer{stamp, *major});
  return major;
}

std::optional<fs::path> warn_if_java_too_old(EventSink& app, const fs::path& chosen, uint32_t required,
                                             std::string_view game_version, std::chrono::milliseconds limit) {
  const auto major = probe_java_version(chosen, limit);
  // An unknown version is no reason to reject the player's choice. With 17 required, 8 is refused
  // with a warning, while 17 or a failed probe keeps `chosen`.
  if (major && *major < required) {
    const std::string text = fmt::format(
        "Выбранная Java {} слишком старая для Minecraft {} — нужна {} или новее. Запускаем на "
        "подходящей Java",
        *major, game_version, required);
    try {
      app.emit("launch-warning", nlohmann::json(text).dump());
    } catch (...) {
      // A warning that cannot be delivered changes nothing about the choice.
    }
    return std::nullopt;
  }
  return chosen;
}

}  // namespace zelvik
