#pragma once
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/game/loaders/loader_branch.hpp"
#include "engine/game/mcmeta/libraries.hpp"

namespace zelvik {

// A list younger than this is used without a request.
inline constexpr std::chrono::seconds kLoaderListMaxAge{24 * 60 * 60};

// What differs between Fabric and its sibling Quilt.
struct FabricLikeSource {
  std::string_view kind;
  // The meta host's versioned base, without a final "/".
  std::string_view meta_base;
  // Where a library without its own "url" comes from; ends with "/".
  std::string_view default_repository;
  std::string_view progress_message;
};

// The constants of "fabric" or "quilt"; nothing for another kind.
std::optional<FabricLikeSource> fabric_like_source(LoaderKind kind);

std::string loader_list_url(const FabricLikeSource& source, std::string_view id);
std::string loader_profile_url(const FabricLikeSource& source, std::string_view id, std::string_view version);

// The loader version a list document offers when none is requested: the
// first stable entry's, else the first entry's; the error names the kind.
// A list that is not an array counts as empty.
Result<std::string> choose_loader_version(const nlohmann::json& list, std::string_view kind);

// True when some entry of the list document has exactly this version.
bool loader_list_has(const nlohmann::json& list, std::string_view version);

// The profile's libraries as downloads, in order, with the digest and size an
// entry publishes. Fails when a path would leave the libraries folder.
Result<std::vector<LibraryDownload>> fabric_profile_libraries(const nlohmann::json& profile,
                                                              const FabricLikeSource& source,
                                                              const std::filesystem::path& libraries_dir);

// The Fabric/Quilt branch of an installation.
Status install_fabric_like(LoaderInstall& install, const FabricLikeSource& source);

}  // namespace zelvik
