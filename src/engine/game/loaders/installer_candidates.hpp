#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/sleep.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/game/loaders/installer_sources.hpp"

namespace zelvik {

// The cached loader lists inside the game folder's `loader-cache`.
inline constexpr std::string_view kForgePromosCache = "forge-promos.json";
inline constexpr std::string_view kNeoForgeVersionsCache = "neoforge-versions.json";
inline constexpr std::string_view kNeoForgeForgeVersionsCache = "neoforge-forge-versions.json";

// NeoForge builds tried from a list, newest first.
inline constexpr size_t kNeoForgeVersionsTried = 3;

// The candidates of the published loader versions for `mc`: the Forge
// promotions list (recommended, then latest) or the NeoForge maven's list
// (its newest three stable builds, or pre-releases when there is no stable
// one), each through its cache in `loader_cache`, falling back to the
// built-in table. Versions that are no safe version text are left out. With
// nothing to offer the answer is an error text, unless `version_requested`
// (then the list is just empty).
Result<std::vector<InstallerCandidate>> listed_installer_candidates(InstallerLoader kind, std::string_view mc,
                                                                    bool version_requested,
                                                                    const std::filesystem::path& loader_cache,
                                                                    const JsonFetchSeams& seams = {});

// The requested version's own candidates first, then the rest of `base`
// without the addresses they already have.
std::vector<InstallerCandidate> order_candidates(const std::vector<InstallerCandidate>& requested,
                                                 const std::vector<InstallerCandidate>& base);

// The SHA-1 an installer download must match: the built-in one, else its
// ".sha1" file (two attempts, 500 ms apart). Nothing when the maven answers
// that the ".sha1" file does not exist; an error text naming the id when it
// could not be had.
inline constexpr std::chrono::milliseconds kInstallerSha1RetryWait{500};
Result<std::optional<std::string>> installer_sha1(const InstallerCandidate& candidate,
                                                  const SleepFn& sleep = real_sleep);

// The error that ends a loader installation no candidate managed: the last
// error; else the first id the maven does not have; else that the loader has
// no build for the game version.
std::string loader_build_missing_text(InstallerLoader kind, std::string_view last_error,
                                      const std::vector<std::string>& not_found_ids);

}  // namespace zelvik
