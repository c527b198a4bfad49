// A version description and a loader's, as fetched from the network: the Java
// version, the library walk with its class path, and the loader merge. The
// input is the vanilla description, optionally a NUL byte and the loader's
// (JSON text never holds a raw NUL).
#include <algorithm>

#include "engine/core/json/strict_json.hpp"
#include "engine/game/mcmeta/class_path.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "engine/game/mcmeta/version_check.hpp"
#include "engine/game/mcmeta/version_model.hpp"
#include "fuzz_support.hpp"

namespace zelvik {
namespace {

using fuzz::require;

// Both paths are compared as text, and only the file is normalised, so the folder must come in
// normal form. With the folder /s/libraries, the file /s/libraries/../x becomes /s/x, whose
// relative path ../x is refused. An empty relative path means that none could be formed.
bool inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const auto relative = file.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

// A selection that fails is a fair answer to a malformed description, so the walk just ends there.
void walk_libraries(const VersionJson& version, const Platform& platform) {
  const auto libraries_dir = fuzz::scratch_root() / "libraries";
  auto selection = select_libraries(version, libraries_dir, platform);
  if (!selection) return;
  ClassPathStore store;
  for (const auto& library : selection->libraries) {
    require(inside(library.file, libraries_dir), "a library file lies in the libraries folder");
    put_classpath_entry(store, library.path, library.file);
  }
  for (const auto& native : selection->natives) {
    require(inside(native.download.file, libraries_dir), "a native file lies in the libraries folder");
    NativeLibrary copy = native;  // copies the "extract" value whole
    require(copy == native, "a native library copies whole");
  }
  const auto files = classpath_files(store);
  require(files.size() == store.size(), "one class-path file per key");
  // The names come from the raw description, not from the selection, so the path builder also
  // meets entries the platform's selection may have left out.
  for (const auto& entry : json_member(version, "libraries")) {
    if (auto name = json_text(entry, "name")) (void)maven_path(*name);
  }
}

// Runs on the vanilla description, the loader's and the merged one. Results cast to void are not
// judged: those calls only have to return normally.
void check_description(const VersionJson& version) {
  const auto id = json_text(version, "id").value_or("");
  (void)check_game_version(id);
  (void)check_loader_version(id);
  (void)required_java_major(version, id);
  (void)needs_log_config(id);
  // Both platforms are walked whichever system runs the fuzzer.
  walk_libraries(version, kLinuxPlatform);
  walk_libraries(version, kWindowsPlatform);
}

}  // namespace
}  // namespace zelvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  using fuzz::require;
  const auto input = fuzz::bytes_of(data, size);
  const size_t split = input.find('\0');
  // Without a NUL the split is npos, and substr then takes the whole input.
  auto vanilla = parse_json_bounded(input.substr(0, split));
  if (!vanilla) return 0;
  check_description(*vanilla);

  // Stays null when the input has no NUL, so the merge is also tried without a loader.
  nlohmann::json loader;
  if (split != std::string_view::npos) {
    auto parsed = parse_json_bounded(input.substr(split + 1));
    if (!parsed) return 0;
    loader = std::move(*parsed);
    check_description(loader);
  }
  MergedVersion merged = *vanilla;
  merge_loader_arguments(merged, loader);
  // Indexing with a key would turn a JSON null into an object and throws on other kinds, so only
  // an object is asked for the key.
  if (merged.is_object()) {
    require(merged[kFabricArgumentsKey] == json_member(loader, "arguments"),
            "the merge carries the loader's arguments");
  } else {
    require(merged == *vanilla, "a description that is not an object stays as it is");
  }
  check_description(merged);
  return 0;
}
