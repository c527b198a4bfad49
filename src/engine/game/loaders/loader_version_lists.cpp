/*
 * Builds the addresses of the Forge and NeoForge version lists and picks from the downloaded JSON
 * the versions that fit one game version. It does no downloading itself: a caller fetches an
 * address and hands the parsed answer to the matching function. Members missing from the answer
 * lead to fewer or no versions, not to an error.
 */
#include "engine/game/loaders/loader_version_lists.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/split.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "engine/game/loaders/version_keys.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

namespace {

// The texts of the answer's "versions" array; anything else is skipped.
std::vector<std::string> listed_versions(const nlohmann::json& answer) {
  std::vector<std::string> versions;
  const auto& list = json_member(answer, "versions");
  if (!list.is_array()) return versions;
  for (const auto& item : list) {
    if (item.is_string()) versions.push_back(item.get<std::string>());
  }
  return versions;
}

template <class KeyOf>
void sort_newest_first(std::vector<std::string>& versions, KeyOf key_of) {
  // The keys are computed anew for each comparison. After the reversal, versions with equal keys
  // stand in the opposite of their listed order.
  std::stable_sort(versions.begin(), versions.end(),
                   [&](const std::string& a, const std::string& b) { return key_of(a) < key_of(b); });
  std::reverse(versions.begin(), versions.end());
}

// Gives the version prefixes to try, in order. For "1.21.10" the leading "1" is dropped and the
// result is "21.10."; the closing dot keeps "21.1." from also matching "21.10.64".
std::vector<std::string> neoforge_prefixes(std::string_view mc) {
  const auto parts = split_at_any(mc, ".");
  if (parts[0] == "1") {
    const std::string_view second = parts.size() > 1 ? parts[1] : std::string_view();
    const std::string_view third = parts.size() > 2 ? parts[2] : std::string_view("0");
    return {fmt::format("{}.{}.", second, third)};
  }
  if (parts.size() == 2) return {fmt::format("{}.0.", mc), fmt::format("{}.", mc)};
  return {fmt::format("{}.", mc)};
}

}  // namespace

std::string forge_promotions_url() {
  return fmt::format("{}/net/minecraftforge/forge/promotions_slim.json", kForgeFilesBaseUrl);
}

std::vector<std::string> forge_promoted_versions(const nlohmann::json& promotions, std::string_view mc) {
  std::vector<std::string> versions;
  const auto& promos = json_member(promotions, "promos");
  for (std::string_view which : {"recommended", "latest"}) {
    // The lookup key has the form "1.20.1-recommended". A key that is absent is skipped, so the
    // result holds zero, one or two versions.
    const auto version = json_text(promos, fmt::format("{}-{}", mc, which));
    if (version && std::find(versions.begin(), versions.end(), *version) == versions.end()) {
      versions.push_back(*version);
    }
  }
  return versions;
}

std::string neoforge_versions_url(std::string_view mc) {
  return fmt::format("{}/api/maven/versions/releases/net/neoforged/{}", kNeoForgeMavenBaseUrl,
                     mc == kNeoForgeLegacyGame ? "forge" : "neoforge");
}

std::vector<std::string> neoforge_candidates(const nlohmann::json& answer, std::string_view mc) {
  if (mc != kNeoForgeLegacyGame) return filter_neoforge_versions(answer, mc);
  const std::string game_prefix = fmt::format("{}-", kNeoForgeLegacyGame);
  std::vector<std::string> versions;
  for (std::string version : listed_versions(answer)) {
    // "1.20.1-47.1.106" becomes "47.1.106", and an entry already written without the prefix passes
    // through unchanged. An entry that is the bare prefix has nothing left and is skipped.
    if (version.starts_with(game_prefix)) {
      version.erase(0, game_prefix.size());
      if (version.empty()) continue;
    }
    if (version.starts_with("47.1.")) versions.push_back(std::move(version));
  }
  std::stable_sort(versions.begin(), versions.end(), [](const std::string& a, const std::string& b) {
    return version_key_dash(a) < version_key_dash(b);
  });
  // unique removes only equal neighbours, so it has to follow the sort. Doubles arise when the
  // list names a build both with and without the game prefix.
  versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
  std::reverse(versions.begin(), versions.end());
  return versions;
}

std::vector<std::string> filter_neoforge_versions(const nlohmann::json& answer, std::string_view mc) {
  const auto pool = listed_versions(answer);
  for (const auto& prefix : neoforge_prefixes(mc)) {
    std::vector<std::string> matching;
    for (const auto& version : pool) {
      if (version.starts_with(prefix)) matching.push_back(version);
    }
    // Only a prefix without a match lets the next one be tried, so the results of two prefixes are
    // not mixed.
    if (matching.empty()) continue;
    sort_newest_first(matching, version_key_loose);
    return matching;
  }
  return {};
}

}  // namespace zelvik
