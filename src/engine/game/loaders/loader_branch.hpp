#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/target_platform.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/java/resolve_java.hpp"
#include "engine/game/mcmeta/class_path.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// The mod loaders an installation can add; the `loader` texts are the exact
// lower-case words "fabric", "quilt", "forge" and "neoforge".
enum class LoaderKind { None, Fabric, Quilt, Forge, NeoForge };

// The kind a `loader` text selects, compared byte for byte; any other text
// (such as "vanilla" or "Fabric") is None: the plain game.
LoaderKind loader_kind(std::string_view loader);

// What a loader branch works with: the installation's values, and the three
// results it changes. Made by install_version after the vanilla libraries and
// natives are in place.
struct LoaderInstall {
  EventSink& app;
  LoaderKind kind;
  // The `loader` text ("fabric", "quilt", "forge" or "neoforge").
  std::string_view kind_text;
  // The wanted loader version, already checked as a version text; none lets the branch choose.
  const std::optional<std::string>& requested_version;
  const std::filesystem::path& game_dir;
  const std::filesystem::path& libraries_dir;
  // The game version id, checked.
  std::string_view version_id;
  const VersionJson& vanilla;
  const std::filesystem::path& client_jar;
  const Platform& platform;
  const JsonFetchSeams& json_seams;
  const ResolveJavaSeams& java_seams;

  // Changed by the branch: the loader's libraries are put after the vanilla
  // ones (same key: in the vanilla one's place), the main class replaced by
  // the loader's, and the loader's arguments merged into `merged`.
  ClassPathStore& class_path;
  std::string& main_class;
  MergedVersion& merged;
};

// Runs the branch of the install's kind (nothing for None). The error text
// ends the installation.
Status install_loader(LoaderInstall& install);

}  // namespace zelvik
