/*
 * Prepares JVM arguments: it supplies the preset list for a self-tuning profile and rewrites a
 * given list in place for the Java that will receive it. adapt_jvm_flags runs its passes over one
 * shared vector, and their order matters. Surplus collectors go before the unlock is placed, since
 * a removed collector could otherwise decide its position. The passes compare bare option names
 * from xx_option_name, so sign and value don't affect the match.
 */
#include "engine/game/tuning/gc_flags.hpp"

#include <algorithm>
#include <iterator>

#include "engine/game/profiles/profile_settings.hpp"

namespace zelvik {

namespace {

constexpr std::string_view kUnlock = "-XX:+UnlockExperimentalVMOptions";
constexpr std::string_view kLock = "-XX:-UnlockExperimentalVMOptions";
constexpr std::string_view kIgnoreUnrecognized = "-XX:+IgnoreUnrecognizedVMOptions";

constexpr std::array<std::string_view, 7> kCollectorSelectors = {
    "UseSerialGC", "UseParallelGC",   "UseConcMarkSweepGC", "UseG1GC",
    "UseZGC",      "UseShenandoahGC", "UseEpsilonGC",
};

// Matched by name alone, so "-XX:-UseG1GC" also counts as an option that needs the unlock before
// it.
constexpr std::array<std::string_view, 15> kNeedsUnlock = {
    "UseZGC",
    "UseG1GC",
    "EagerJVMCI",
    "EnableJVMCI",
    "UseEpsilonGC",
    "UseVectorCmov",
    "UseShenandoahGC",
    "G1NewSizePercent",
    "UseJVMCICompiler",
    "G1MaxNewSizePercent",
    "UseJVMCINativeLibrary",
    "TrimNativeHeapInterval",
    "UseFastUnorderedTimeStamps",
    "G1MixedGCLiveThresholdPercent",
    "UseCriticalJavaThreadPriority",
};

template <size_t N>
bool names_one_of(std::string_view arg, const std::array<std::string_view, N>& names) {
  const auto name = xx_option_name(arg);
  return name && std::ranges::find(names, *name) != names.end();
}

// Only the "+" form is a choice. "-XX:-UseG1GC" gives nothing, so switching a collector off
// neither wins nor gets removed.
std::optional<std::string_view> collector_of(std::string_view arg) {
  if (!arg.starts_with("-XX:+Use") || !names_one_of(arg, kCollectorSelectors)) return std::nullopt;
  return xx_option_name(arg);
}

std::string_view option_key(std::string_view arg) { return arg.substr(0, arg.find('=')); }

// Options older versions refuse outright (the JVM would not start).
void drop_unknown_to(std::vector<std::string>& args, uint32_t major) {
  // The key is cut at "=", so "--enable-native-access=ALL-UNNAMED" is matched too; it is dropped
  // for 16 and kept for 17.
  std::erase_if(args, [major](const std::string& arg) {
    const auto key = option_key(arg);
    return (key == "--enable-native-access" && major < 17) ||
           (key == "--sun-misc-unsafe-memory-access" && major < 23);
  });
}

// The JVM refuses two different collectors; the last one chosen wins.
void keep_last_collector(std::vector<std::string>& args) {
  // Holds a copy, because erase_if moves the strings while the predicate still compares against
  // this name.
  std::optional<std::string> last;
  for (const auto& arg : args) {
    if (auto name = collector_of(arg)) last = std::string(*name);
  }
  if (!last) return;
  // With "-XX:+UseG1GC" then "-XX:+UseZGC", `last` is "UseZGC" and the G1 argument goes. Repeats
  // of the winning collector stay.
  std::erase_if(args, [&](const std::string& arg) {
    const auto name = collector_of(arg);
    return name && *name != *last;
  });
}

void unlock_before_first_needing_it(std::vector<std::string>& args) {
  const auto first =
      std::ranges::find_if(args, [](const std::string& arg) { return names_one_of(arg, kNeedsUnlock); });
  if (first == args.end()) return;
  if (std::find(args.begin(), first, kUnlock) != first) return;
  // Every unlock stands after the first option that needs one: the index holds.
  const auto index = std::distance(args.begin(), first);
  // In g1_profile_flags the unlock stands fourth but UseG1GC comes first, so for that list alone
  // the unlock moves to index 0.
  std::erase(args, kUnlock);
  args.insert(args.begin() + index, std::string(kUnlock));
}

void ignore_unrecognized(std::vector<std::string>& args) {
  // A substring search finds either sign, so an explicit "-XX:-IgnoreUnrecognizedVMOptions" is
  // respected and not contradicted.
  const bool mentioned = std::ranges::any_of(args, [](const std::string& arg) {
    return arg.find("IgnoreUnrecognizedVMOptions") != std::string::npos;
  });
  if (mentioned) return;
  // A leading "-Xmx" keeps its first place; otherwise, and for an empty list, the option goes to
  // the front.
  const auto at = !args.empty() && args.front().starts_with("-Xmx") ? args.begin() + 1 : args.begin();
  args.insert(at, std::string(kIgnoreUnrecognized));
}

}  // namespace

std::vector<std::string> auto_tune_flags(std::string_view profile_id) {
  if (!profile_auto_tune(profile_id)) return {};
  return {g1_profile_flags.begin(), g1_profile_flags.end()};
}

std::optional<std::string_view> xx_option_name(std::string_view arg) {
  if (!arg.starts_with("-XX:")) return std::nullopt;
  arg.remove_prefix(4);
  if (!arg.empty() && (arg.front() == '+' || arg.front() == '-')) arg.remove_prefix(1);
  // "-XX:MaxGCPauseMillis=50" gives "MaxGCPauseMillis". A bare "-XX:" gives an empty name, not
  // nullopt. The view points into the caller's text.
  return arg.substr(0, arg.find('='));
}

void adapt_jvm_flags(std::vector<std::string>& args, std::optional<uint32_t> major) {
  if (major) drop_unknown_to(args, *major);
  keep_last_collector(args);
  std::erase(args, kLock);
  unlock_before_first_needing_it(args);
  ignore_unrecognized(args);
}

}  // namespace zelvik
