#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// A cached manifest younger than this is used without a request.
inline constexpr std::chrono::seconds kManifestMaxAge{6 * 60 * 60};
// What "latest" stands for when the manifest names no release.
inline constexpr std::string_view kLatestFallbackId = "1.21.4";
inline constexpr std::string_view kLatestVersion = "latest";

// The game vendor's version manifest.
std::string version_manifest_url();

// <game folder>/versions/<id>/<id>-meta.json: the kept vanilla description.
std::filesystem::path version_meta_path(const std::filesystem::path& game_dir, std::string_view id);

struct VersionDescription {
  std::string id;
  VersionJson json;
};

// The vanilla description of a version id, or of the newest release for
// "latest". A description already kept in the game folder is used without
// any request and without an event; otherwise "Читаем манифест версий…" is
// sent and the description is found through the manifest (kept for six hours)
// and kept in the game folder.
Result<VersionDescription> load_version_description(const std::filesystem::path& game_dir,
                                                    std::string_view requested, EventSink& app,
                                                    const JsonFetchSeams& seams = {});

}  // namespace zelvik
