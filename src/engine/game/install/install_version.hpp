#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/target_platform.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/install/game_folder_lock.hpp"
#include "engine/game/java/resolve_java.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// Everything a launch needs of an installed version.
struct InstalledVersion {
  // The description's "mainClass", or the loader's main class.
  std::string main_class;
  // Every selected library file in class-path order, then the client jar last.
  std::vector<std::filesystem::path> class_path;
  // The vanilla description with the loader's arguments merged in and the
  // launcher's own keys (kGameAssetsKey, kLog4jArgKey) where they apply.
  MergedVersion version;
  // The Java executable to start the game with.
  std::filesystem::path java;
};

// What an installation reads besides the network and the game folder.
struct InstallVersionSeams {
  // The system the libraries, natives and rules are chosen for.
  Platform platform = host_platform();
  // The waits between attempts of the JSON documents (catalogue, loader lists and profiles).
  JsonFetchSeams json = {};
  ResolveJavaSeams java = {};

  static InstallVersionSeams real() { return {}; }
};

// Brings the current game folder up to date for one game version ("latest"
// for the newest release) and optionally one mod loader ("fabric", "quilt",
// "forge", "neoforge", exact lower case; any other text installs the plain
// game), and tells how to start it. Holds the game folder's GameFolderLock
// for the whole installation. The error is the player's sentence.
Result<InstalledVersion> install_version(EventSink& app, std::string_view game_version,
                                         std::string_view loader,
                                         const std::optional<std::string>& loader_version,
                                         const InstallVersionSeams& seams = InstallVersionSeams::real());

// The same for a caller that already holds the game folder's lock (a launch
// holds it from the installation to the game's start). Should the game
// folder have changed since the lock was taken, the new folder is locked too.
Result<InstalledVersion> install_version_locked(
    const GameFolderLock& held, EventSink& app, std::string_view game_version, std::string_view loader,
    const std::optional<std::string>& loader_version,
    const InstallVersionSeams& seams = InstallVersionSeams::real());

}  // namespace zelvik
