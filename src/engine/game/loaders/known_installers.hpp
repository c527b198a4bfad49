#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/loaders/loader_kind.hpp"

namespace zelvik {

// A published installer the launcher knows without asking anyone: the loader
// version it installs, its jar's file name, and the SHA-1 that proves a
// download of it genuine.
struct InstallerEntry {
  InstallerLoader kind;
  std::string_view game;
  std::string_view version;
  std::string_view file;
  std::string_view sha1;
};

// The built-in table: the versions tried when the loader lists cannot be had,
// and the digests that need no ".sha1" request.
extern const std::array<InstallerEntry, 32> kKnownInstallers;

// The loader versions of the table's rows for this kind and game version,
// newest first; empty when there is none.
std::vector<std::string> known_installer_versions(InstallerLoader kind, std::string_view mc);

// The SHA-1 of the table row whose file the URL names: the URL's host (in any
// letter case) must be the kind's maven host and the last segment of its path
// the row's file name. Scheme, port and the rest of the path do not matter.
std::optional<std::string> pinned_installer_sha1(std::string_view url);

}  // namespace zelvik
