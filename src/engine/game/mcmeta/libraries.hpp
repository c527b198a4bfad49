#pragma once
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "base/target_platform.hpp"
#include "engine/game/mcmeta/version_model.hpp"

namespace zelvik {

// One library file to fetch.
struct LibraryDownload {
  std::optional<std::uint64_t> size;
  // The relative repository path with "/" separators, as the description gives it.
  std::string path;
  std::string url;
  // `path` resolved inside the libraries folder.
  std::filesystem::path file;
  std::optional<std::string> sha1;

  bool operator==(const LibraryDownload&) const = default;
};

// An old-style native jar: the download of the platform's classifier of a
// library, with the library's "extract" value (JSON null when it has none).
struct NativeLibrary {
  LibraryDownload download;
  nlohmann::json extract;

  bool operator==(const NativeLibrary&) const = default;
};

// What a version description asks to have in the libraries folder, in
// description order.
struct LibrarySelection {
  std::vector<LibraryDownload> libraries;
  std::vector<NativeLibrary> natives;
};

// Walks the vanilla description's "libraries" for the platform. Fails only when
// a library file would lie outside the libraries folder.
Result<LibrarySelection> select_libraries(const VersionJson& version,
                                          const std::filesystem::path& libraries_dir,
                                          const Platform& platform);

// The file of a relative repository path inside the libraries folder.
Result<std::filesystem::path> library_path_in(const std::filesystem::path& libraries_dir,
                                              std::string_view relative);

// "group:artifact:version[:classifier][@extension]" → the repository path
// "group/path/artifact/version/artifact-version[-classifier].extension".
std::string maven_path(std::string_view coordinate);

}  // namespace zelvik
