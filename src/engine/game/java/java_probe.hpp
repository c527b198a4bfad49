#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/runtime/event_sink.hpp"

namespace zelvik {

// A Java that has not answered "-version" by then is killed and counts as
// unusable: one hanging program must not hold up every launch.
inline constexpr std::chrono::milliseconds kJavaProbeTimeLimit{10'000};

// What the program wrote to standard error when run with "-version" (standard
// input from /dev/null, standard output dropped), read as UTF-8 with invalid
// bytes replaced; its exit code is not looked at. Nothing when it could not
// start or was killed at the time limit.
std::optional<std::string> java_version_output(const std::filesystem::path& java,
                                               std::chrono::milliseconds limit = kJavaProbeTimeLimit);

// find_version_line of java_version_output.
std::optional<std::string> run_java_version(const std::filesystem::path& java,
                                            std::chrono::milliseconds limit = kJavaProbeTimeLimit);

// The major version of the Java executable. Successful answers are kept for
// the life of the process, each with the file's last-write time: the program
// runs again only when that time changed (or could be read once and not now).
// The cache lock is never held while a program runs.
std::optional<uint32_t> probe_java_version(const std::filesystem::path& java,
                                           std::chrono::milliseconds limit = kJavaProbeTimeLimit);

// The chosen Java, or nothing after sending "launch-warning" when its probed
// major is below `required` (so that a fitting Java is resolved instead). A
// Java whose version cannot be read stays chosen.
std::optional<std::filesystem::path> warn_if_java_too_old(
    EventSink& app, const std::filesystem::path& chosen, uint32_t required, std::string_view game_version,
    std::chrono::milliseconds limit = kJavaProbeTimeLimit);

}  // namespace zelvik
