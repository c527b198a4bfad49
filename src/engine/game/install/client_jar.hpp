#pragma once
#include <filesystem>
#include <string_view>

#include "base/result.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// <game folder>/versions/<id>/<id>.jar.
std::filesystem::path client_jar_path(const std::filesystem::path& game_dir, std::string_view id);

// Makes the client jar of the description present: a good file stays, the
// shared object store's copy is linked, otherwise it is downloaded and checked
// by the description's SHA-1 and size where it gives them.
Result<std::filesystem::path> ensure_client_jar(const std::filesystem::path& game_dir, std::string_view id,
                                                const VersionJson& version);

}  // namespace zelvik
