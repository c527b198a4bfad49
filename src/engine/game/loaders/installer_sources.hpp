#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/game/loaders/loader_kind.hpp"

namespace zelvik {

// One installer that may be tried: where its jar is, and the version id
// (the folder and file stem under `versions`) it is expected to create.
struct InstallerCandidate {
  std::string url;
  std::string id;

  bool operator==(const InstallerCandidate&) const = default;
};

// The game version whose NeoForge builds are published as the `forge` artifact
// and installed under Forge-style ids.
inline constexpr std::string_view kNeoForgeLegacyGame = "1.20.1";

// Two candidates with the id "{mc}-forge-{v}": the usual installer address,
// then the layout old releases such as 1.7.10 use ("{mc}-{v}-{mc}").
std::vector<InstallerCandidate> forge_installer_source(std::string_view mc, std::string_view v);

// One candidate. For 1.20.1 a leading "1.20.1-" of v is dropped and the
// NeoForge maven's `forge` artifact is used; otherwise its `neoforge` artifact.
InstallerCandidate neoforge_installer_source(std::string_view mc, std::string_view v);

// The candidates of a loader version of either kind, in trying order.
std::vector<InstallerCandidate> installer_sources(InstallerLoader kind, std::string_view mc,
                                                  std::string_view v);

// The version id a requested loader version installs under.
std::string loader_version_id(InstallerLoader kind, std::string_view mc, std::string_view v);

// Reads a folder name under `versions` back into the candidates that would
// install it again; nothing when the name is not one of this launcher's ids.
std::optional<std::vector<InstallerCandidate>> parse_loader_version_id(InstallerLoader kind,
                                                                       std::string_view mc,
                                                                       std::string_view name);

// Old descriptions point libraries at the Forge files host's "/maven/"
// folder, which now lives on the Forge maven host: that prefix (plain HTTP or
// HTTPS) becomes the maven host's HTTPS address. Any other text is unchanged.
std::string fix_forge_maven_url(std::string_view url);

}  // namespace zelvik
