#include "engine/game/loaders/loader_branch.hpp"

#include <fmt/format.h>

#include "engine/game/loaders/fabric_loader.hpp"

namespace zelvik {

LoaderKind loader_kind(std::string_view loader) {
  if (loader == "fabric") return LoaderKind::Fabric;
  if (loader == "quilt") return LoaderKind::Quilt;
  if (loader == "forge") return LoaderKind::Forge;
  if (loader == "neoforge") return LoaderKind::NeoForge;
  return LoaderKind::None;
}

namespace {

// The Forge and NeoForge installers are not part of this build yet; a game
// started without the loader the server runs would only fail on joining.
Status install_forge_like(const LoaderInstall& install) {
  return fail(fmt::format("Загрузчик {} пока не поддерживается этой версией лаунчера", install.kind_text));
}

}  // namespace

Status install_loader(LoaderInstall& install) {
  switch (install.kind) {
    case LoaderKind::None:
      return {};
    case LoaderKind::Fabric:
    case LoaderKind::Quilt:
      return install_fabric_like(install, *fabric_like_source(install.kind));
    case LoaderKind::Forge:
    case LoaderKind::NeoForge:
      return install_forge_like(install);
  }
  return {};
}

}  // namespace zelvik
