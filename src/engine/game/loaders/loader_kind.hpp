#pragma once
#include <optional>
#include <string_view>

namespace zelvik {

// The loaders that are installed by running their own installer jar.
enum class InstallerLoader { forge, neoforge };

// The exact lower-case word the page and the folder names use.
constexpr std::string_view loader_word(InstallerLoader kind) {
  return kind == InstallerLoader::forge ? "forge" : "neoforge";
}

// "forge" or "neoforge", compared byte for byte; nothing for any other text.
constexpr std::optional<InstallerLoader> installer_loader_of(std::string_view word) {
  if (word == "forge") return InstallerLoader::forge;
  if (word == "neoforge") return InstallerLoader::neoforge;
  return std::nullopt;
}

}  // namespace zelvik
