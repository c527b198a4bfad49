/*
 * Works out which installers to try for a game version, the digest each must match and the text to
 * show when none worked. Version texts come from a cached published list or the built-in table,
 * are filtered, and are then expanded by installer_sources() into addresses with ids. The order
 * matters, because the caller tries candidates from the front. When a version was requested, an
 * empty list is a valid answer here, since the caller adds that version's own candidates with
 * order_candidates().
 */
#include "engine/game/loaders/installer_candidates.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

#include "base/utf8_path.hpp"
#include "engine/core/json/json_cache.hpp"
#include "engine/game/install/remote_sha1.hpp"
#include "engine/game/loaders/known_installers.hpp"
#include "engine/game/loaders/loader_version_lists.hpp"
#include "engine/game/mcmeta/version_check.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

// A list entry names folders and files: one that is no safe version text is dropped.
void drop_unsafe_versions(std::vector<std::string>& versions) {
  std::erase_if(versions, [](const std::string& version) { return !check_loader_version(version); });
}

Result<std::vector<std::string>> forge_versions(std::string_view mc, bool version_requested,
                                                const fs::path& loader_cache, const JsonFetchSeams& seams) {
  auto promotions =
      fetch_json_cached(forge_promotions_url(), loader_cache / utf8_path(kForgePromosCache), seams);
  // The built-in table replaces only a list that could not be fetched. A fetched list with nothing
  // for this game version stays empty, unlike in neoforge_versions().
  std::vector<std::string> versions = promotions ? forge_promoted_versions(*promotions, mc)
                                                 : known_installer_versions(InstallerLoader::forge, mc);
  drop_unsafe_versions(versions);
  if (versions.empty() && !version_requested) {
    // The fetch error is reported when there is one, so that a network failure is not shown as a
    // missing build.
    if (!promotions) return fail(fmt::format("Не получили список сборок Forge: {}", promotions.error()));
    return fail("Forge для этой версии не найден");
  }
  return versions;
}

Result<std::vector<std::string>> neoforge_versions(std::string_view mc, bool version_requested,
                                                   const fs::path& loader_cache, const JsonFetchSeams& seams) {
  // The legacy game version has its own cache file, so that the two lists do not overwrite each
  // other.
  const auto cache = mc == kNeoForgeLegacyGame ? kNeoForgeForgeVersionsCache : kNeoForgeVersionsCache;
  auto answer = fetch_json_cached(neoforge_versions_url(mc), loader_cache / utf8_path(cache), seams);
  std::vector<std::string> versions;
  if (answer) {
    versions = neoforge_candidates(*answer, mc);
    drop_unsafe_versions(versions);
  }
  // The table steps in both when the fetch failed and when the list held no usable version.
  if (versions.empty()) {
    versions = known_installer_versions(InstallerLoader::neoforge, mc);
    drop_unsafe_versions(versions);
  }
  std::vector<std::string> stable;
  // A hyphen marks a pre-release. The versions 21.1.6-beta, 21.1.5 and 21.1.4 become 21.1.5 and
  // 21.1.4; if all have a hyphen, all are kept.
  std::copy_if(versions.begin(), versions.end(), std::back_inserter(stable),
               [](const std::string& version) { return version.find('-') == std::string::npos; });
  if (!stable.empty()) versions = std::move(stable);
  // The cut comes after the filter, so pre-releases do not use up places that stable builds could
  // take.
  if (versions.size() > kNeoForgeVersionsTried) versions.resize(kNeoForgeVersionsTried);
  if (versions.empty() && !version_requested) {
    if (!answer) return fail(fmt::format("Не получили список версий NeoForge: {}", answer.error()));
    return fail("NeoForge для этой версии не найден");
  }
  return versions;
}

}  // namespace

Result<std::vector<InstallerCandidate>> listed_installer_candidates(InstallerLoader kind, std::string_view mc,
                                                                    bool version_requested,
                                                                    const fs::path& loader_cache,
                                                                    const JsonFetchSeams& seams) {
  auto versions = kind == InstallerLoader::forge ? forge_versions(mc, version_requested, loader_cache, seams)
                                                 : neoforge_versions(mc, version_requested, loader_cache, seams);
  if (!versions) return fail(std::move(versions.error()));
  std::vector<InstallerCandidate> candidates;
  for (const auto& version : *versions) {
    // All addresses of one version come before the next version: two Forge versions give four
    // candidates, since each has two addresses.
    for (auto& candidate : installer_sources(kind, mc, version)) candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::vector<InstallerCandidate> order_candidates(const std::vector<InstallerCandidate>& requested,
                                                 const std::vector<InstallerCandidate>& base) {
  std::vector<InstallerCandidate> ordered = requested;
  for (const auto& candidate : base) {
    // Addresses are compared and not ids, because the two Forge candidates of one version share an
    // id.
    const bool named = std::any_of(requested.begin(), requested.end(),
                                   [&](const InstallerCandidate& own) { return own.url == candidate.url; });
    if (!named) ordered.push_back(candidate);
  }
  return ordered;
}

Result<std::optional<std::string>> installer_sha1(const InstallerCandidate& candidate, const SleepFn& sleep) {
  // A built-in digest needs no request at all.
  if (auto pinned = pinned_installer_sha1(candidate.url)) return pinned;
  const std::string url = candidate.url + ".sha1";
  auto answer = fetch_remote_sha1(url);
  // Only a failed request is repeated. An empty value is a proper answer, meaning the file does
  // not exist, and is returned at once.
  if (!answer) {
    sleep(kInstallerSha1RetryWait);
    answer = fetch_remote_sha1(url);
  }
  if (!answer) {
    return fail(fmt::format("{}: не дошли до maven за контрольной суммой инсталлера ({})", candidate.id,
                            answer.error()));
  }
  return answer;
}

std::string loader_build_missing_text(InstallerLoader kind, std::string_view last_error,
                                      const std::vector<std::string>& not_found_ids) {
  // A real error outranks missing builds, as it tells the user more than the absence of one id.
  if (!last_error.empty()) return std::string(last_error);
  if (!not_found_ids.empty()) {
    return fmt::format("{}: такого билда нет в репозитории загрузчика", not_found_ids.front());
  }
  return fmt::format("{} для этой версии не найден", loader_word(kind));
}

}  // namespace zelvik
