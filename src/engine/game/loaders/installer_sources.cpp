/*
 * Translates between a loader version, its installer addresses and the name of its version folder,
 * using text alone, without network or disk. installer_sources() is the common way forward for
 * both loaders, and parse_loader_version_id() goes back by rebuilding the candidates and comparing
 * their ids. A change to the form of an id must therefore be made in id_prefix() as well, or
 * installed folders will no longer be recognised.
 */
#include "engine/game/loaders/installer_sources.hpp"

#include <fmt/format.h>

#include "engine/core/net/endpoints.hpp"
#include "engine/game/mcmeta/version_check.hpp"

namespace zelvik {

namespace {

std::string forge_base() { return fmt::format("{}/net/minecraftforge/forge", kForgeMavenBaseUrl); }

std::string forge_id(std::string_view mc, std::string_view v) { return fmt::format("{}-forge-{}", mc, v); }

// The prefix a folder name of this kind and game version starts with.
std::string id_prefix(InstallerLoader kind, std::string_view mc) {
  if (kind == InstallerLoader::forge) return fmt::format("{}-forge-", mc);
  if (mc == kNeoForgeLegacyGame) return fmt::format("{}-forge-", kNeoForgeLegacyGame);
  // These names do not hold the game version, so the name alone does not show which game the
  // folder belongs to.
  return "neoforge-";
}

}  // namespace

// Builds are published under two layouts, the second repeating the game version at the end. For
// 1.7.10 and 10.13.4.1614 the folders are "1.7.10-10.13.4.1614" and "1.7.10-10.13.4.1614-1.7.10";
// both candidates carry the same id.
std::vector<InstallerCandidate> forge_installer_source(std::string_view mc, std::string_view v) {
  const std::string id = forge_id(mc, v);
  return {
      {fmt::format("{}/{}-{}/forge-{}-{}-installer.jar", forge_base(), mc, v, mc, v), id},
      {fmt::format("{}/{}-{}-{}/forge-{}-{}-{}-installer.jar", forge_base(), mc, v, mc, mc, v, mc), id},
  };
}

InstallerCandidate neoforge_installer_source(std::string_view mc, std::string_view v) {
  if (mc == kNeoForgeLegacyGame) {
    const std::string prefix = fmt::format("{}-", kNeoForgeLegacyGame);
    // The version may arrive with or without the game version in front; removing it gives both
    // spellings the same address and id.
    if (v.size() >= prefix.size() && v.starts_with(prefix)) v.remove_prefix(prefix.size());
    return {fmt::format("{}/releases/net/neoforged/forge/{}-{}/forge-{}-{}-installer.jar", kNeoForgeMavenBaseUrl,
                        kNeoForgeLegacyGame, v, kNeoForgeLegacyGame, v),
            forge_id(kNeoForgeLegacyGame, v)};
  }
  return {fmt::format("{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar", kNeoForgeMavenBaseUrl, v,
                      v),
          fmt::format("neoforge-{}", v)};
}

std::vector<InstallerCandidate> installer_sources(InstallerLoader kind, std::string_view mc,
                                                  std::string_view v) {
  if (kind == InstallerLoader::forge) return forge_installer_source(mc, v);
  return {neoforge_installer_source(mc, v)};
}

std::string loader_version_id(InstallerLoader kind, std::string_view mc, std::string_view v) {
  // front() is valid because either kind yields at least one candidate, and the ids within one
  // version are equal.
  return installer_sources(kind, mc, v).front().id;
}

std::optional<std::vector<InstallerCandidate>> parse_loader_version_id(InstallerLoader kind,
                                                                       std::string_view mc,
                                                                       std::string_view name) {
  const std::string prefix = id_prefix(kind, mc);
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view version = name.substr(prefix.size());
  if (!check_loader_version(version)) return std::nullopt;
  auto candidates = installer_sources(kind, mc, version);
  for (const auto& candidate : candidates) {
    // The rebuilt id must equal the name. A legacy name that repeats the game version after
    // "-forge-" loses that part on the way, no longer matches and is refused.
    if (candidate.id != name) return std::nullopt;
  }
  return candidates;
}

std::string fix_forge_maven_url(std::string_view url) {
  for (std::string_view scheme : {"http://", "https://"}) {
    const std::string prefix = fmt::format("{}{}/maven/", scheme, kForgeFilesHost);
    if (url.starts_with(prefix)) {
      // The prefix ends with a slash, so the remainder starts without one and is joined to the
      // base by exactly one.
      return fmt::format("{}/{}", kForgeMavenBaseUrl, url.substr(prefix.size()));
    }
  }
  return std::string(url);
}

}  // namespace zelvik
