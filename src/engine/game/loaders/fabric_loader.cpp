/*
 * Installs a Fabric or Quilt loader from its vendor's metadata service. install_fabric_like
 * settles on a loader version, requested or chosen from the vendor's list, gets that version's
 * profile through a cache, downloads the libraries it names and writes main class, class path and
 * arguments into the LoaderInstall. FabricLikeSource carries what differs between the two vendors,
 * so the steps are shared. The install is changed only once the profile has given a main class,
 * but a later library failure leaves that class set.
 */
#include "engine/game/loaders/fabric_loader.hpp"

#include <fmt/format.h>

#include "engine/core/fs/safe_path.hpp"
#include "engine/core/json/json_cache.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/game/install/loader_libraries.hpp"
#include "engine/game/install/remote_sha1.hpp"
#include "engine/game/mcmeta/version_check.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::optional<FabricLikeSource> fabric_like_source(LoaderKind kind) {
  switch (kind) {
    case LoaderKind::Fabric:
      return FabricLikeSource{"fabric", kFabricMetaBaseUrl, kFabricMavenBaseUrl, "Fabric-лоадер…"};
    case LoaderKind::Quilt:
      return FabricLikeSource{"quilt", kQuiltMetaBaseUrl, kQuiltMavenBaseUrl, "Quilt-лоадер…"};
    // Other loader kinds have no such source, and the empty result tells the caller so.
    default:
      return std::nullopt;
  }
}

std::string loader_list_url(const FabricLikeSource& source, std::string_view id) {
  return fmt::format("{}/versions/loader/{}", source.meta_base, id);
}

std::string loader_profile_url(const FabricLikeSource& source, std::string_view id,
                               std::string_view version) {
  return fmt::format("{}/versions/loader/{}/{}/profile/json", source.meta_base, id, version);
}

namespace {

const nlohmann::json& entry_loader(const nlohmann::json& entry) { return json_member(entry, "loader"); }

// Static, because entries_of hands out a reference that has to outlive the call.
const nlohmann::json& empty_list() {
  static const nlohmann::json empty = nlohmann::json::array();
  return empty;
}

// An answer that is not an array counts as an empty list, so callers report the loader as
// unavailable instead of walking an object's members. The result may refer to `list` itself, which
// must outlive it.
const nlohmann::json& entries_of(const nlohmann::json& list) { return list.is_array() ? list : empty_list(); }

std::string unavailable_text(std::string_view kind) {
  return fmt::format("{} недоступен для этой версии", kind);
}

}  // namespace

// Takes the first stable entry in the vendor's order, else the first entry. With 0.16 unstable,
// 0.15 stable and 0.14 stable the answer is 0.15; with none stable it is 0.16.
Result<std::string> choose_loader_version(const nlohmann::json& list, std::string_view kind) {
  const nlohmann::json& entries = entries_of(list);
  const nlohmann::json* chosen = nullptr;
  for (const auto& entry : entries) {
    // Only the JSON boolean true counts; a text "true" or a number 1 does not.
    if (json_member(entry_loader(entry), "stable") == true) {
      chosen = &entry;
      break;
    }
  }
  if (chosen == nullptr && !entries.empty()) chosen = &entries.front();
  if (chosen == nullptr) return fail(unavailable_text(kind));
  // A chosen entry without a version text fails the choice; the remaining entries are not tried.
  auto version = json_text(entry_loader(*chosen), "version");
  if (!version) return fail(unavailable_text(kind));
  return *version;
}

bool loader_list_has(const nlohmann::json& list, std::string_view version) {
  for (const auto& entry : entries_of(list)) {
    // An entry without a version text compares as an empty optional, which equals no version, not
    // even an empty one.
    if (json_text(entry_loader(entry), "version") == version) return true;
  }
  return false;
}

Result<std::vector<LibraryDownload>> fabric_profile_libraries(const nlohmann::json& profile,
                                                              const FabricLikeSource& source,
                                                              const fs::path& libraries_dir) {
  std::vector<LibraryDownload> libraries;
  const nlohmann::json& listed = json_member(profile, "libraries");
  if (!listed.is_array()) return libraries;
  for (const auto& element : listed) {
    auto name = json_text(element, "name");
    if (!name) continue;
    // The path is appended directly to this base, so a repository address needs its trailing
    // slash.
    const std::string base = json_text(element, "url").value_or(std::string(source.default_repository));
    std::string path = maven_path(*name);
    // The path derives from the profile's text; one that cannot be joined under the libraries
    // folder fails the whole profile, not just this library.
    auto file = safe_join(libraries_dir, path);
    if (!file)
      return fail(fmt::format("Описание версии ссылается на библиотеку вне папки: {}", file.error()));
    // Newer profiles publish a digest and size per library: the file is
    // checked against them instead of a ".sha1" fetched beside it.
    auto sha1 = json_text(element, "sha1");
    libraries.push_back(LibraryDownload{
        .size = json_non_negative(json_member(element, "size")),
        .path = path,
        .url = https_library_url(base + path),
        .file = std::move(*file),
        .sha1 = sha1 ? is_sha1_hex(*sha1) : std::nullopt,
    });
  }
  return libraries;
}

namespace {

// The profile of a version the caller asked for by name. A failed fetch is
// put to the vendor's list: when the list is readable and lacks the version,
// the player learns that this very version does not exist for the game
// version, and no other version takes its place.
Result<nlohmann::json> requested_profile(const LoaderInstall& install, const FabricLikeSource& source,
                                         std::string_view version, const fs::path& profile_cache,
                                         const fs::path& list_cache) {
  auto profile = json_cache_first(loader_profile_url(source, install.version_id, version), profile_cache,
                                  install.json_seams);
  if (profile) return profile;
  auto list = json_with_max_age(loader_list_url(source, install.version_id), list_cache, kLoaderListMaxAge,
                                install.json_seams);
  if (list && !loader_list_has(*list, version)) {
    return fail(fmt::format("{} {} недоступен для версии {}", source.kind, version, install.version_id));
  }
  // The list is unreadable too, or it does contain the version, so the first fetch's own error is
  // the one to report.
  return profile;
}

}  // namespace

Status install_fabric_like(LoaderInstall& install, const FabricLikeSource& source) {
  emit_launch_progress(install.app, "files", 52, source.progress_message);

  const fs::path cache_dir = install.game_dir / "loader-cache";
  // Prepared even for a requested version, because requested_profile reads the list when the
  // profile fetch fails.
  auto list_cache =
      safe_child_path(cache_dir, fmt::format("{}-{}-list.json", source.kind, install.version_id));
  if (!list_cache) return fail(list_cache.error());

  std::string version;
  if (install.requested_version) {
    version = *install.requested_version;
  } else {
    auto list = json_with_max_age(loader_list_url(source, install.version_id), *list_cache, kLoaderListMaxAge,
                                  install.json_seams);
    if (!list) return fail(list.error());
    auto chosen = choose_loader_version(*list, source.kind);
    if (!chosen) return fail(chosen.error());
    version = std::move(*chosen);
  }
  // Runs for requested and chosen versions alike, before the text becomes part of an address and a
  // file name.
  if (auto checked = check_loader_version(version); !checked) return checked;

  // The name holds loader kind, game version and loader version, as in
  // "fabric-1.20.1-0.15.0-profile.json", so a profile is not reused for another combination.
  auto profile_cache = safe_child_path(
      cache_dir, fmt::format("{}-{}-{}-profile.json", source.kind, install.version_id, version));
  if (!profile_cache) return fail(profile_cache.error());
  // Only a requested version needs the check against the list; a chosen one was just taken from
  // it.
  auto profile = install.requested_version
                     ? requested_profile(install, source, version, *profile_cache, *list_cache)
                     : json_cache_first(loader_profile_url(source, install.version_id, version),
                                        *profile_cache, install.json_seams);
  if (!profile) return fail(profile.error());

  auto main_class = json_text(*profile, "mainClass");
  if (!main_class) {
    // A kept profile is used for good: one that cannot start the game is not
    // kept, so that the next launch asks the vendor again.
    (void)platform::remove_file(*profile_cache);
    return fail(fmt::format("{} не отдал главный класс для {}", source.kind, install.version_id));
  }
  install.main_class = std::move(*main_class);

  auto libraries = fabric_profile_libraries(*profile, source, install.libraries_dir);
  if (!libraries) return fail(libraries.error());
  if (auto fetched = download_loader_libraries(*libraries, true); !fetched) return fetched;
  // Entries are added only after the download succeeded, so a failed one leaves the class path as
  // it was.
  for (const auto& library : *libraries) put_classpath_entry(install.class_path, library.path, library.file);

  merge_loader_arguments(install.merged, *profile);
  return {};
}

}  // namespace zelvik
