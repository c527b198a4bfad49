#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/crash/crash_cause.hpp"

namespace zelvik {

// The crash-kind words the page knows, sent as `kind`.
namespace crash_kind {
inline constexpr std::string_view kAuthCert = "auth_cert";
inline constexpr std::string_view kSystemMemory = "system_memory";
inline constexpr std::string_view kOom = "oom";
inline constexpr std::string_view kJavaVersion = "java_version";
inline constexpr std::string_view kGpuDriver = "gpu_driver";
inline constexpr std::string_view kAmdDriver = "amd_driver";
inline constexpr std::string_view kJvmFatal = "jvm_fatal";
inline constexpr std::string_view kWrongMc = "wrong_mc";
inline constexpr std::string_view kMissingDeps = "missing_deps";
inline constexpr std::string_view kConflict = "conflict";
inline constexpr std::string_view kMixin = "mixin";
inline constexpr std::string_view kApiMismatch = "api_mismatch";
inline constexpr std::string_view kGpu = "gpu";
inline constexpr std::string_view kNoLog = "no_log";
inline constexpr std::string_view kUnknown = "unknown";
inline constexpr std::string_view kGpuFallback = "gpu_fallback";
}  // namespace crash_kind

// The reason the watcher gives when it switched the profile to the integrated card.
inline constexpr std::string_view kGpuFallbackText =
    "Игра закрылась, пока открывала окно. Лаунчер переключил сборку на встроенную видеокарту — "
    "запусти игру ещё раз. Вернуть прежний выбор можно в настройках сборки, пункт «Видеокарта».";

// The reason when that switch could not be written to the profile's settings.
inline constexpr std::string_view kGpuFallbackFailedText =
    "Игра закрылась, пока открывала окно. Переключить сборку на встроенную видеокарту не удалось — "
    "настройки сборки не записались. Выбери встроенную видеокарту в настройках сборки, пункт «Видеокарта», "
    "и запусти игру ещё раз.";

// One mod named in a dependency error, and whether the line is about the game
// or a loader rather than another mod.
struct ModProblem {
  std::string name;
  bool concerns_game = false;
};

// Sorts the collected log into a crash kind with its explanation, then finds
// the cause lines and the tail (analyze_crash_cause).
CrashAnalysis classify_crash(std::string_view log);

// True when the crash looks like the game failing while it opened its window,
// so switching to the integrated card may help.
bool needs_gpu_fallback(std::string_view kind, std::string_view cause, std::string_view log);

// The first single-quoted name (1 to 60 bytes, trimmed) after `marker`.
std::optional<std::string> quoted_after(std::string_view line, std::string_view marker);
std::string mod_problem_text(const std::vector<ModProblem>& problems);
std::string gpu_driver_text(std::string_view vendor);
bool shows_missing_mods(std::string_view lower_log);
bool shows_window_failure(std::string_view lower_log);

}  // namespace zelvik
