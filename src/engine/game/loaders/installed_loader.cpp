/*
 * Finds a loader that is already in the versions folder, without changing anything there. An exact
 * id is tried first through version_json_path(); if that fails, every folder is judged by its
 * name, its description and its write time.
 */
#include "engine/game/loaders/installed_loader.hpp"

#include <fmt/format.h>

#include <chrono>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/game/mcmeta/version_model.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

std::optional<fs::path> version_json_path(const fs::path& versions, std::string_view id) {
  const fs::path folder = versions / utf8_path(id);
  const auto description = platform::entry_status(folder / utf8_path(fmt::format("{}.json", id)));
  // A status that cannot be read counts as not installed, and so does a folder under that name.
  // The description's content is not looked at here.
  if (!description || description->kind != platform::EntryKind::File) return std::nullopt;
  return folder;
}

std::optional<fs::path> find_installed_loader(const fs::path& versions, InstallerLoader kind,
                                              std::optional<std::string_view> id, std::string_view mc) {
  if (id) {
    if (auto folder = version_json_path(versions, *id)) return folder;
  }
  std::error_code error;
  fs::directory_iterator entries(versions, error);
  if (error) return std::nullopt;
  std::optional<fs::path> best;
  std::chrono::system_clock::time_point best_time;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    // A failure part-way through the listing keeps the best match found so far.
    if (error) return best;
    const fs::path folder = entries->path();
    const std::string name = path_utf8(folder.filename());
    const std::string lower = ascii_lower(name);
    if (lower.find(loader_word(kind)) == std::string::npos) continue;
    // "neoforge" contains "forge", so a search for Forge would otherwise accept NeoForge folders.
    if (kind != InstallerLoader::neoforge && lower.find("neoforge") != std::string::npos) continue;
    const auto description = read_json_file(folder / utf8_path(fmt::format("{}.json", name)));
    if (!description || !description->is_object() || json_text(*description, "inheritsFrom") != mc) continue;
    // To the file system's finest: of two installed within one second, the later.
    const auto written = platform::last_write_time(folder);
    if (!written) continue;
    // best_time means nothing until the first match, hence the test of best before it.
    if (!best || *written >= best_time) {
      best = folder;
      best_time = *written;
    }
  }
  return best;
}

}  // namespace zelvik
