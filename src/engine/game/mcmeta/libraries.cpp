/*
 * Works out which library files a version description needs and where each belongs on disk. The
 * walk filters libraries by their rules, then reads up to two downloads from each: the plain
 * artifact and the platform's native classifier. Both go through the same reader, which resolves
 * the path inside the libraries folder, so a path leading outside stops the whole selection. The
 * Maven coordinate conversion stands apart and only builds text.
 */
#include "engine/game/mcmeta/libraries.hpp"

#include <fmt/format.h>

#include "base/split.hpp"
#include "engine/core/fs/safe_path.hpp"

namespace zelvik {

namespace {

// Old natives classifiers name the bitness ("natives-windows-${arch}"); the
// game runs on a 64-bit Java only.
std::string expand_arch(std::string classifier) {
  static constexpr std::string_view kArch = "${arch}";
  // The search resumes two characters on, just past the "64" put in, so every occurrence is
  // replaced.
  for (size_t at = classifier.find(kArch); at != std::string::npos; at = classifier.find(kArch, at + 2)) {
    classifier.replace(at, kArch.size(), "64");
  }
  return classifier;
}

// The download of an artifact or a classifier entry: nothing when the entry is
// not an object with text "path" and "url", whatever else it has.
Result<std::optional<LibraryDownload>> read_download(const nlohmann::json& entry,
                                                     const std::filesystem::path& libraries_dir) {
  auto path = json_text(entry, "path");
  auto url = json_text(entry, "url");
  // This is a success holding an empty optional, so the caller skips the entry instead of failing
  // the whole selection.
  if (!path || !url) return std::nullopt;
  auto file = library_path_in(libraries_dir, *path);
  if (!file) return std::unexpected(file.error());
  // The path may be moved only now, after library_path_in has read it.
  return LibraryDownload{json_non_negative(json_member(entry, "size")), std::move(*path), std::move(*url),
                         std::move(*file), json_text(entry, "sha1")};
}

}  // namespace

Result<std::filesystem::path> library_path_in(const std::filesystem::path& libraries_dir,
                                              std::string_view relative) {
  auto file = safe_join(libraries_dir, relative);
  if (!file) {
    return fail(fmt::format("Описание версии ссылается на библиотеку вне папки: {}", file.error()));
  }
  return std::move(*file);
}

Result<LibrarySelection> select_libraries(const VersionJson& version,
                                          const std::filesystem::path& libraries_dir,
                                          const Platform& platform) {
  LibrarySelection selection;
  const auto& libraries = json_member(version, "libraries");
  // A description without a "libraries" array gives an empty selection, not an error.
  if (!libraries.is_array()) return selection;

  for (const auto& library : libraries) {
    // The rules come first, so a library meant for another platform cannot fail the walk with its
    // paths.
    if (!rules_allow(json_member(library, "rules"), platform)) continue;
    const auto& downloads = json_member(library, "downloads");

    auto artifact = read_download(json_member(downloads, "artifact"), libraries_dir);
    if (!artifact) return std::unexpected(artifact.error());
    // The outer layer is the Result, checked above; the inner one says whether there is a download
    // at all. A library may have a native and no artifact, so an empty one does not end this
    // round.
    if (*artifact) selection.libraries.push_back(std::move(**artifact));

    // "natives" maps a platform key to a classifier name, which in turn is looked up under
    // "classifiers": "natives-windows-${arch}" leads to the entry "natives-windows-64".
    const auto classifier = json_text(json_member(library, "natives"), platform.natives_key);
    if (!classifier) continue;
    // The expanded name is a temporary, yet the reference outlives it: json_member returns a
    // member of the description or its static null, nothing tied to the key.
    const auto& entry = json_member(json_member(downloads, "classifiers"), expand_arch(*classifier));
    auto native = read_download(entry, libraries_dir);
    if (!native) return std::unexpected(native.error());
    if (*native) {
      selection.natives.push_back(NativeLibrary{std::move(**native), json_member(library, "extract")});
    }
  }
  return selection;
}

std::string maven_path(std::string_view coordinate) {
  std::string_view extension = "jar";
  // The extension is cut off before the split at ":", or it would stay attached to the last field:
  // "a.b:c:1:x@zip" gives "a/b/c/1/c-1-x.zip".
  if (const size_t at = coordinate.find('@'); at != std::string_view::npos) {
    extension = coordinate.substr(at + 1);
    coordinate = coordinate.substr(0, at);
  }
  const auto parts = split_at_any(coordinate, ":");
  std::string group(parts[0]);
  for (char& c : group) {
    if (c == '.') c = '/';
  }
  // Missing fields become empty text, not an error, so a usable path needs at least group,
  // artifact and version from the caller.
  const std::string_view artifact = parts.size() > 1 ? parts[1] : std::string_view{};
  const std::string_view version = parts.size() > 2 ? parts[2] : std::string_view{};
  const std::string classifier = parts.size() > 3 ? fmt::format("-{}", parts[3]) : std::string{};
  return fmt::format("{}/{}/{}/{}-{}{}.{}", group, artifact, version, artifact, version, classifier,
                     extension);
}

}  // namespace zelvik
