#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// The name of the server's entry in the game's server list when the build
// gives none.
inline constexpr std::string_view kDefaultServerName = "Зельвик РП";

// What a launch or a file check takes from the server build.
struct ServerBuild {
  std::string game_version;                   // `minecraft`, never empty
  std::optional<std::string> loader_version;  // `loaderVersion` when a non-empty text
  bool own_mods = false;                      // `ownMods` is the JSON true
  bool skip_join = false;                     // `skipJoin` is the JSON true
  std::string server_address;                 // `server.address` trimmed; empty: nothing to join
  std::string server_name;                    // `server.name` as sent, else kDefaultServerName
};

// The build read member by member: it must be an object whose `minecraft` is
// a non-empty text and whose `loader` is exactly "fabric"; otherwise
// "Сервер прислал некорректное описание сборки.". A member of another type
// counts as absent.
Result<ServerBuild> read_server_build(const nlohmann::json& build);

}  // namespace zelvik
