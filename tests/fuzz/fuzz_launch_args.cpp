// The launch arguments built from a merged description: placeholders, rules,
// the loader's JVM arguments and the old single-text form.
#include <algorithm>

#include "engine/core/json/strict_json.hpp"
#include "engine/game/launch/args_file.hpp"
#include "engine/game/launch/launch_args.hpp"
#include "engine/game/launch/player_name.hpp"
#include "fuzz_support.hpp"

namespace zelvik {
namespace {

using fuzz::require;

const LaunchFolders kFolders{"/games/zelvik", "/games/zelvik/assets", "/games/zelvik/natives",
                             "/games/zelvik/libraries"};
const std::vector<std::filesystem::path> kClassPath{"/games/lib/a.jar", "/games/client.jar"};

void build_for(const MergedVersion& version, std::string_view player, const LaunchIdentity& identity,
               const Platform& platform) {
  const auto args = build_launch_args(version, "net.minecraft.client.main.Main", kClassPath, player, kFolders,
                                      identity, platform);
  require(std::find(args.begin(), args.end(), "net.minecraft.client.main.Main") != args.end(),
          "the main class is always on the command line");
  for (const auto& argument : args) (void)quote_args_file_arg(argument);
}

}  // namespace
}  // namespace zelvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  using fuzz::require;
  const auto input = fuzz::bytes_of(data, size);

  // The raw bytes as one argument and as a player name: a value is never
  // expanded a second time, and text without "${" passes unchanged.
  const std::string player = sanitize_player_name(input);
  const LaunchPlaceholders context(nlohmann::json::object(), kClassPath, input, kFolders, {}, kLinuxPlatform);
  const auto substituted = substitute_launch_placeholders(context, input);
  if (input.find("${") == std::string_view::npos) {
    require(substituted == input, "text without placeholders passes unchanged");
  }
  require(substitute_launch_placeholders(context, "${auth_player_name}") == input,
          "a player name is put in as it is");

  auto version = parse_json_bounded(input);
  if (!version) return 0;
  const LaunchIdentity signed_in{"token-value", "0123456789abcdef0123456789abcdef", "2535"};
  build_for(*version, player, signed_in, kLinuxPlatform);
  build_for(*version, player, {}, kWindowsPlatform);
  return 0;
}
