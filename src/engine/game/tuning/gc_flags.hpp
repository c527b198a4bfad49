#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// The G1 collector settings a self-tuning profile runs with, in the order they
// are put on the command line.
inline constexpr std::array<std::string_view, 17> g1_profile_flags = {
    "-XX:+UseG1GC",
    "-XX:+ParallelRefProcEnabled",
    "-XX:MaxGCPauseMillis=50",
    "-XX:+UnlockExperimentalVMOptions",
    "-XX:+DisableExplicitGC",
    "-XX:G1NewSizePercent=30",
    "-XX:G1MaxNewSizePercent=40",
    "-XX:G1HeapRegionSize=8M",
    "-XX:G1ReservePercent=20",
    "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4",
    "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90",
    "-XX:G1RSetUpdatingPauseTimePercent=5",
    "-XX:SurvivorRatio=32",
    "-XX:+PerfDisableSharedMem",
    "-XX:MaxTenuringThreshold=1",
};

// g1_profile_flags when the profile's `autoTune` is on (the default), else none.
std::vector<std::string> auto_tune_flags(std::string_view profile_id);

// The option name of a "-XX:" argument: without the prefix, one leading "+"
// or "-" and anything from the first "=". Nothing for other arguments.
std::optional<std::string_view> xx_option_name(std::string_view arg);

// Cleans the JVM arguments for the Java that will run them (major unknown:
// nothing is dropped for its version): drops options that version does not
// know, keeps only the last collector choice, unlocks experimental options
// once, right before the first that needs it, and tells the JVM to ignore
// options it does not recognise.
void adapt_jvm_flags(std::vector<std::string>& args, std::optional<uint32_t> major);

}  // namespace zelvik
