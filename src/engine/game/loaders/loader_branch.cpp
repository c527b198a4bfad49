/*
 * Turns the loader word into a kind and passes an installation to the code that adds that loader.
 * Fabric and Quilt share one route, Forge and NeoForge the other, and a plain game succeeds with
 * nothing changed.
 */
#include "engine/game/loaders/loader_branch.hpp"

#include "engine/core/fs/folders.hpp"
#include "engine/game/loaders/fabric_loader.hpp"
#include "engine/game/loaders/forge_branch.hpp"

namespace zelvik {

LoaderKind loader_kind(std::string_view loader) {
  if (loader == "fabric") return LoaderKind::Fabric;
  if (loader == "quilt") return LoaderKind::Quilt;
  if (loader == "forge") return LoaderKind::Forge;
  if (loader == "neoforge") return LoaderKind::NeoForge;
  return LoaderKind::None;
}

namespace {

// Treats every kind other than Forge as NeoForge, so it must be called for those two kinds only;
// the switch in install_loader ensures that.
Status install_forge_like(const LoaderInstall& install) {
  ForgeBranchSeams seams;
  seams.java = install.java_seams;
  seams.json = install.json_seams;
  return run_forge_branch(
      install.app,
      ForgeBranchRequest{.kind = install.kind == LoaderKind::Forge ? InstallerLoader::forge : InstallerLoader::neoforge,
                         .game_version = std::string(install.version_id),
                         .loader_version = install.requested_version,
                         .game_dir = install.game_dir,
                         .data_dir = data_dir(),
                         .vanilla = install.vanilla,
                         .platform = install.platform},
      LoaderBranchState{install.main_class, install.class_path, install.merged}, seams);
}

}  // namespace

Status install_loader(LoaderInstall& install) {
  switch (install.kind) {
    case LoaderKind::None:
      return {};
    case LoaderKind::Fabric:
    case LoaderKind::Quilt:
      // The source is dereferenced without a check, which relies on fabric_like_source having an
      // answer for both kinds named above.
      return install_fabric_like(install, *fabric_like_source(install.kind));
    case LoaderKind::Forge:
    case LoaderKind::NeoForge:
      return install_forge_like(install);
  }
  return {};
}

}  // namespace zelvik
