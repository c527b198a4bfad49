#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/sleep.hpp"
#include "base/target_platform.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/java/resolve_java.hpp"
#include "engine/game/loaders/apply_installed_loader.hpp"
#include "engine/game/loaders/loader_kind.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// What the Forge/NeoForge branch of an installation is given.
struct ForgeBranchRequest {
  InstallerLoader kind;
  // The resolved game version id.
  std::string game_version;
  std::optional<std::string> loader_version;
  std::filesystem::path game_dir;
  // The launcher's data folder; installers are downloaded into its `tmp`.
  std::filesystem::path data_dir;
  // The game version's description: the Java the installer needs.
  const VersionJson& vanilla;
  Platform platform = host_platform();
};

// The branch's outside ties: how Java is found, how it waits between the two
// attempts at a ".sha1" file, how the loader lists are fetched.
struct ForgeBranchSeams {
  ResolveJavaSeams java = {};
  SleepFn sleep = real_sleep;
  JsonFetchSeams json = {};
  static ForgeBranchSeams real() { return {}; }
};

// Brings a Forge or NeoForge loader into the game folder and the
// installation: an installed loader whose recorded files are all there is
// used as it is; otherwise the candidate installers are downloaded (checked
// against their SHA-1), unpacked when old-style or run with Java, and the
// first one that leaves its version and every promised file is recorded and
// used. On success `state` holds the loader's main class, class path and
// arguments; otherwise the error text ends the installation.
Status run_forge_branch(EventSink& app, const ForgeBranchRequest& request, LoaderBranchState state,
                        const ForgeBranchSeams& seams = ForgeBranchSeams::real());

}  // namespace zelvik
