/*
 * Takes a loader that already has its own version folder into the game installation.
 * apply_installed_loader reads the folder's JSON, has loader_library_downloads turn its libraries
 * into downloads, fetches them and writes the results through the references in LoaderBranchState.
 * The main class is set before the libraries are fetched, so after an error the state may already
 * be changed.
 */
#include "engine/game/loaders/apply_installed_loader.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/game/install/loader_libraries.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

Result<std::vector<LibraryDownload>> loader_library_downloads(const VersionJson& loader, const fs::path& libraries,
                                                              const Platform& platform) {
  std::vector<LibraryDownload> items;
  const auto& listed = json_member(loader, "libraries");
  if (!listed.is_array()) return items;
  for (const auto& library : listed) {
    if (!library.is_object() || !rules_allow(json_member(library, "rules"), platform)) continue;
    const auto& artifact = json_member(json_member(library, "downloads"), "artifact");
    // An artifact takes precedence over the name: one without a path is skipped, and the name is
    // not tried instead.
    if (artifact.is_object()) {
      const auto path = json_text(artifact, "path");
      if (!path || path->empty()) continue;
      // The path comes from the JSON, so one that cannot be joined under `libraries` fails the
      // whole list.
      auto file = safe_join(libraries, *path);
      if (!file) return fail(fmt::format("Описание версии ссылается на библиотеку вне папки: {}", file.error()));
      items.push_back(LibraryDownload{.size = std::nullopt,
                                      .path = *path,
                                      .url = https_library_url(json_text(artifact, "url").value_or("")),
                                      .file = std::move(*file),
                                      .sha1 = std::nullopt});
    } else if (const auto name = json_text(library, "name")) {
      std::string path = maven_path(*name);
      auto file = library_path_in(libraries, path);
      if (!file) return fail(std::move(file.error()));
      // Base and path are joined without a separator, so the default brings its own trailing
      // slash.
      const std::string base = fix_forge_maven_url(json_text(library, "url").value_or(fmt::format("{}/", kVendorLibrariesBaseUrl)));
      items.push_back(LibraryDownload{.size = std::nullopt,
                                      .path = path,
                                      .url = https_library_url(fmt::format("{}{}", base, path)),
                                      .file = std::move(*file),
                                      .sha1 = std::nullopt});
    }
  }
  return items;
}

Status apply_installed_loader(const fs::path& folder, const fs::path& libraries, const Platform& platform,
                              LoaderBranchState state) {
  // The JSON carries the folder's name: a folder "x-1" has to contain "x-1.json".
  const std::string name = path_utf8(folder.filename());
  const auto text = read_whole_file(folder / utf8_path(fmt::format("{}.json", name)));
  if (!text || !*text) return fail("Не нашли профиль загрузчика");
  auto loader = parse_json_bounded(**text);
  if (!loader) return fail(std::move(loader.error()));

  // Without a main class in the JSON, the one set earlier stays.
  if (auto main_class = json_text(*loader, "mainClass")) state.main_class = std::move(*main_class);
  auto items = loader_library_downloads(*loader, libraries, platform);
  if (!items) return fail(std::move(items.error()));
  const auto fetched = fetch_loader_libraries(*items);
  // Results are matched to items by index, so `fetched` must keep the order and length of `items`.
  for (size_t i = 0; i < items->size(); ++i) {
    const auto& item = (*items)[i];
    // A library without an address is not required; it still joins the class path below if its
    // file exists.
    if (item.url.empty()) continue;
    // A library whose fetch failed is missing, or broken and kept as it was.
    if (!fetched[i])
      return fail(fmt::format("Не скачали библиотеку загрузчика {}: {}", item.path, fetched[i].error()));
    // Catches a fetch that reported no failure and yet left no file.
    if (!platform::entry_status(item.file)) {
      return fail(fmt::format("Не скачали библиотеку загрузчика {}: файла нет на сервере", item.path));
    }
  }
  // A separate pass, so the class path is touched only after each library with an address has
  // passed the checks above.
  for (const auto& item : *items) {
    if (platform::entry_status(item.file)) put_classpath_entry(state.class_path, item.path, item.file);
  }
  merge_loader_arguments(state.merged, *loader);
  return {};
}

}  // namespace zelvik
