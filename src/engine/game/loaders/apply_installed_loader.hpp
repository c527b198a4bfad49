#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "base/target_platform.hpp"
#include "engine/game/mcmeta/class_path.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// What the installation has built so far and a loader branch changes.
struct LoaderBranchState {
  std::string& main_class;
  ClassPathStore& class_path;
  MergedVersion& merged;
};

// The loader description's libraries as downloads, in order, without size or
// digest: "downloads"."artifact" when given, else the maven "name" on the
// entry's "url" (the game vendor's libraries host when it has none; the old
// Forge maven folder moved to the Forge maven host). Addresses are always
// https: a plain http address is upgraded. Fails on a library path outside
// `libraries`.
Result<std::vector<LibraryDownload>> loader_library_downloads(const VersionJson& loader,
                                                              const std::filesystem::path& libraries,
                                                              const Platform& platform);

// Takes the installed loader in `folder` into the installation: its main
// class (when it has one), its libraries fetched and put on the class path
// after the game's, its arguments merged. A library that has an address and
// is still missing, or broken, after the download ends the installation with
// a text naming it and its own failure, rather than a game that crashes at
// start.
Status apply_installed_loader(const std::filesystem::path& folder, const std::filesystem::path& libraries,
                              const Platform& platform, LoaderBranchState state);

}  // namespace zelvik
