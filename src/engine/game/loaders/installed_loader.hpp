#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "engine/game/loaders/loader_kind.hpp"

namespace zelvik {

// The folder named by the id in the versions folder, when it holds "{id}.json".
std::optional<std::filesystem::path> version_json_path(const std::filesystem::path& versions,
                                                       std::string_view id);

// The folder of an installed loader of this kind for game version `mc`: the
// folder of `id` when it is installed; otherwise, among the entries whose name
// (lower-cased) holds the kind's word (and, for Forge, not "neoforge") and
// whose "{name}.json" inherits from `mc`, the one written last (of equal
// times, the last listed). Anything unreadable simply does not count.
std::optional<std::filesystem::path> find_installed_loader(const std::filesystem::path& versions,
                                                           InstallerLoader kind,
                                                           std::optional<std::string_view> id,
                                                           std::string_view mc);

}  // namespace zelvik
