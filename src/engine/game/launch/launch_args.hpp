#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/target_platform.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// Who plays: each may be empty (a player without an account session).
struct LaunchIdentity {
  std::string access_token;
  std::string uuid;
  std::string xuid;
};

// The folders the game's arguments name.
struct LaunchFolders {
  std::filesystem::path game_dir;
  std::filesystem::path assets_dir;
  std::filesystem::path natives_dir;
  std::filesystem::path libraries_dir;
};

// The values of the version descriptions' "${...}" placeholders for one launch.
class LaunchPlaceholders {
 public:
  LaunchPlaceholders(const MergedVersion& version, const std::vector<std::filesystem::path>& class_path,
                     std::string_view player_name, const LaunchFolders& folders,
                     const LaunchIdentity& identity, const Platform& platform);

  // The value of a placeholder written with its "${" and "}", or nullptr.
  const std::string* find(std::string_view placeholder) const;

  const std::string& class_path_text() const { return class_path_; }

 private:
  std::vector<std::pair<std::string_view, std::string>> values_;
  std::string class_path_;
};

// Fills every placeholder of the argument in one left-to-right pass, so a value
// that itself contains "${...}" (a folder name, a player name) is never
// expanded again. Unknown placeholders stay as they are.
std::string substitute_launch_placeholders(const LaunchPlaceholders& context, std::string_view argument);

// Appends the substituted arguments of an argument array whose entries are
// texts or rule-guarded objects.
void collect_rule_arguments(const LaunchPlaceholders& context, const nlohmann::json& entries,
                            const Platform& platform, std::vector<std::string>& out);

// Appends the cleaned JVM arguments of a loader's "arguments" object.
void build_jvm_arguments(const LaunchPlaceholders& context, const nlohmann::json& arguments,
                         const Platform& platform, std::vector<std::string>& out);

// The arguments that follow the launcher's own JVM options on the command line:
// the version's JVM arguments, the loader's (cleaned), the main class, and the
// game arguments. Never fails.
std::vector<std::string> build_launch_args(const MergedVersion& version, std::string_view main_class,
                                           const std::vector<std::filesystem::path>& class_path,
                                           std::string_view player_name, const LaunchFolders& folders,
                                           const LaunchIdentity& identity, const Platform& platform);

}  // namespace zelvik
