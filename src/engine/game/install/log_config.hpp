#pragma once
#include <filesystem>

#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// The default JVM argument of a log configuration; "${path}" is its file.
inline constexpr std::string_view kDefaultLog4jArgument = "-Dlog4j.configurationFile=${path}";

// Puts the description's client log configuration, when it publishes one,
// into assets/log_configs (a file already there is kept as it
// is) and sets kLog4jArgKey of the merged description to the JVM argument
// that names it. Never fails: whatever is missing or fails leaves the key unset.
void install_log_config(const std::filesystem::path& game_dir, const VersionJson& vanilla,
                        MergedVersion& merged);

}  // namespace zelvik
