#pragma once
#include <string_view>

namespace zelvik {

// The loaders that are installed by running their own installer jar (the
// Forge and NeoForge values of LoaderKind).
enum class InstallerLoader { forge, neoforge };

// The exact lower-case word the page and the folder names use.
constexpr std::string_view loader_word(InstallerLoader kind) {
  return kind == InstallerLoader::forge ? "forge" : "neoforge";
}

}  // namespace zelvik
