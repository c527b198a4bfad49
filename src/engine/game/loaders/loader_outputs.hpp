#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "engine/game/loaders/loader_kind.hpp"

namespace zelvik {

// Inside an installed loader's version folder: the library files (relative to
// `libraries`, "/" separators) its installer left, so a later launch can tell
// that they are all still there.
inline constexpr std::string_view kLoaderOutputsFile = "zelvik-loader-outputs.json";

// What an installer expects to find in the game folder; created when missing.
inline constexpr std::string_view kLauncherProfilesFile = "launcher_profiles.json";
inline constexpr std::string_view kEmptyLauncherProfiles = R"({"profiles":{},"version":3})";

// Writes the record (a JSON array, two-space indentation) atomically.
Status write_loader_outputs(const std::filesystem::path& version_folder, const std::vector<std::string>& outputs);

// The listed paths whose file is missing (or, while a file check runs, a
// damaged jar), in list order; an error text when a path leads outside the
// libraries folder.
Result<std::vector<std::string>> check_loader_output_path(const std::filesystem::path& libraries,
                                                          const std::vector<std::string>& outputs);

// How complete an installed loader folder is.
struct LoaderComplete {};
struct LoaderIncomplete {
  std::vector<std::string> missing;
};
// No usable record, but a folder name the launcher can install again.
struct LoaderUnrecorded {};
using LoaderCompleteness = std::variant<LoaderComplete, LoaderIncomplete, LoaderUnrecorded>;

// The verdict on an installed loader folder from its record; a folder without
// a record that the launcher cannot reinstall (another tool's) is trusted.
Result<LoaderCompleteness> loader_outputs_present(const std::filesystem::path& version_folder,
                                                  const std::filesystem::path& libraries, InstallerLoader kind,
                                                  std::string_view mc);

// Creates launcher_profiles.json with the empty profile list when there is
// none; an existing file is never touched, and failures are ignored.
void ensure_launcher_profiles(const std::filesystem::path& game_dir);

}  // namespace zelvik
