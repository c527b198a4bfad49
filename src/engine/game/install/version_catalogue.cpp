/*
 * Resolves a requested game version to its vanilla description, preferring the copy in the game
 * folder. A concrete id is checked and looked up on disk first; otherwise the manifest supplies
 * the address of the description, which is stored at version_meta_path. Because that same path is
 * read at the start, a later request for the same id can finish without the manifest. Errors from
 * the manifest and the description fetch are passed on unchanged.
 */
#include "engine/game/install/version_catalogue.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/json/json_cache.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/runtime/launch_progress.hpp"
#include "engine/game/mcmeta/version_check.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::string version_manifest_url() {
  return fmt::format("{}/mc/game/version_manifest_v2.json", kVendorMetaBaseUrl);
}

// For "1.21.4" this is versions/1.21.4/1.21.4-meta.json. The id becomes both a folder and a file
// name, so it must have passed check_game_version before.
fs::path version_meta_path(const fs::path& game_dir, std::string_view id) {
  return game_dir / "versions" / utf8_path(id) / utf8_path(fmt::format("{}-meta.json", id));
}

namespace {

// The id that "latest" stands for: the manifest's release, or the fixed one.
std::string latest_release(const nlohmann::json& manifest) {
  if (auto release = json_text(json_member(manifest, "latest"), "release")) return *release;
  return std::string(kLatestFallbackId);
}

// The first "versions" entry whose "id" is exactly `id`; null when none.
const nlohmann::json& manifest_entry(const nlohmann::json& manifest, std::string_view id) {
  // Static because the function returns a reference, which must stay valid when nothing was found.
  // A found entry refers into the manifest and lives no longer than it.
  static const nlohmann::json kNone;
  const nlohmann::json& versions = json_member(manifest, "versions");
  if (!versions.is_array()) return kNone;
  for (const auto& entry : versions) {
    // An entry without a text "id" compares unequal and is passed over.
    if (json_text(entry, "id") == id) return entry;
  }
  return kNone;
}

}  // namespace

Result<VersionDescription> load_version_description(const fs::path& game_dir, std::string_view requested,
                                                    EventSink& app, const JsonFetchSeams& seams) {
  // "latest" has no id to look up on disk until the manifest has been read, so it skips the early
  // return below.
  const bool latest = requested == kLatestVersion;
  if (!latest) {
    // The text names a file below; the driver has checked it, and so does this.
    if (auto checked = check_game_version(requested); !checked) return std::unexpected(checked.error());
    if (auto kept = read_json_file(version_meta_path(game_dir, requested))) {
      return VersionDescription{std::string(requested), std::move(*kept)};
    }
  }
  emit_launch_progress(app, "files", 5, "Читаем манифест версий…");
  auto manifest = json_with_max_age(version_manifest_url(), game_dir / "version_manifest_v2.json",
                                    kManifestMaxAge, seams);
  if (!manifest) return std::unexpected(manifest.error());

  std::string id = latest ? latest_release(*manifest) : std::string(requested);
  // For "latest" this is the first check of the id, which came from the manifest or the fallback
  // and is about to name a path.
  if (auto checked = check_game_version(id); !checked) return std::unexpected(checked.error());
  const nlohmann::json& entry = manifest_entry(*manifest, id);
  if (entry.is_null()) return fail(fmt::format("Версия {} не найдена", id));
  auto url = json_text(entry, "url");
  if (!url) return fail(fmt::format("Манифест Mojang не дал ссылку на версию {}", id));

  auto description = json_cache_first(*url, version_meta_path(game_dir, id), seams);
  if (!description) return std::unexpected(description.error());
  return VersionDescription{std::move(id), std::move(*description)};
}

}  // namespace zelvik
