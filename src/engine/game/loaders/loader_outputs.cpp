/*
 * Remembers which library files an installer left and later compares that record with the disk.
 * The list saved by write_loader_outputs is read back by loader_outputs_present, which resolves
 * its entries through check_loader_output_path. Only when no usable record exists does the
 * folder's name decide the verdict. ensure_launcher_profiles is independent of the record and
 * prepares the game folder.
 */
#include "engine/game/loaders/loader_outputs.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/game/install/loader_libraries.hpp"
#include "engine/game/loaders/installer_sources.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

Status write_loader_outputs(const fs::path& version_folder, const std::vector<std::string>& outputs) {
  return write_file_atomic(version_folder / utf8_path(kLoaderOutputsFile), nlohmann::json(outputs).dump(2));
}

Result<std::vector<std::string>> check_loader_output_path(const fs::path& libraries,
                                                          const std::vector<std::string>& outputs) {
  std::vector<std::string> missing;
  for (const auto& output : outputs) {
    auto file = safe_join(libraries, output);
    // One path that cannot be joined inside the libraries folder fails the whole check, and the
    // missing files found so far are dropped.
    if (!file) return fail(fmt::format("Профиль загрузчика ссылается на файл вне папки: {}", file.error()));
    if (!file_intact(*file)) missing.push_back(output);
  }
  return missing;
}

namespace {

// The record as a list of texts; nothing when it is missing or not such a list.
std::optional<std::vector<std::string>> read_outputs_record(const fs::path& version_folder) {
  const auto record = read_json_file(version_folder / utf8_path(kLoaderOutputsFile));
  if (!record || !record->is_array()) return std::nullopt;
  std::vector<std::string> outputs;
  for (const auto& item : *record) {
    // A single item that is not text discards the whole record, since a shortened list could make
    // an incomplete loader look complete.
    if (!item.is_string()) return std::nullopt;
    outputs.push_back(item.get<std::string>());
  }
  return outputs;
}

}  // namespace

Result<LoaderCompleteness> loader_outputs_present(const fs::path& version_folder, const fs::path& libraries,
                                                  InstallerLoader kind, std::string_view mc) {
  if (auto outputs = read_outputs_record(version_folder)) {
    auto missing = check_loader_output_path(libraries, *outputs);
    if (!missing) return fail(std::move(missing.error()));
    // A recorded empty list has nothing to miss, so it counts as complete.
    if (missing->empty()) return LoaderComplete{};
    return LoaderIncomplete{std::move(*missing)};
  }
  // Uses the last path component, so the folder path must not end in a separator: filename() would
  // then be empty.
  if (parse_loader_version_id(kind, mc, path_utf8(version_folder.filename()))) return LoaderUnrecorded{};
  return LoaderComplete{};
}

// The existence check does not follow links, and the write asks for a new file only, which covers
// a file that appears between the two steps.
void ensure_launcher_profiles(const fs::path& game_dir) {
  const fs::path file = game_dir / utf8_path(kLauncherProfilesFile);
  // Whatever stands there stays, a link too (even one that leads nowhere).
  if (platform::entry_status(file, false)) return;
  (void)write_whole_file(file, kEmptyLauncherProfiles, FileWriteMode{.create_new = true});
}

}  // namespace zelvik
