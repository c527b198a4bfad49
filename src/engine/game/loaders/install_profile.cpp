/*
 * Opens a loader installer, reads its install profile and derives from it the library files the
 * installer should leave behind. The overload taking a path opens the jar and passes it to the
 * overload taking a reader, so a caller with an open jar can use the latter directly.
 * installer_outputs() works on the parsed profile alone and does not look at the disk; comparing
 * its paths with the real folder is left to the caller.
 */
#include "engine/game/loaders/install_profile.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "engine/core/fs/io_error.hpp"
#include "engine/core/json/json_fetch.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "engine/game/mcmeta/version_model.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

namespace fs = std::filesystem;

Result<ZipReader> open_installer_jar(const fs::path& jar) {
  // Opening the file once beforehand separates a jar that cannot be read, reported with its path
  // and system error, from one that opens but is no valid archive.
  if (auto file = platform::FileHandle::open_read(jar); !file) {
    return fail(io_error_text("Инсталлер загрузчика", jar, file.error()));
  }
  auto reader = ZipReader::open_or_error(jar);
  if (!reader) return fail(fmt::format("Инсталлер загрузчика повреждён: {}", reader.error()));
  return reader;
}

Result<nlohmann::json> read_install_profile(const ZipReader& jar) {
  const auto entry = jar.find_entry("install_profile.json");
  if (!entry) return fail("в инсталлере нет install_profile.json");
  auto text = jar.read_entry(*entry, kJsonSizeLimit);
  if (!text) return fail(fmt::format("Инсталлер загрузчика повреждён: {}", text.error()));
  auto profile = parse_json_bounded(*text);
  if (!profile) return fail(fmt::format("install_profile.json инсталлера не читается: {}", profile.error()));
  return profile;
}

Result<nlohmann::json> read_install_profile(const fs::path& jar) {
  auto reader = open_installer_jar(jar);
  if (!reader) return fail(std::move(reader.error()));
  return read_install_profile(*reader);
}

namespace {

// The linear search keeps the order of first appearance.
void add_once(std::vector<std::string>& paths, std::string path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
}

bool runs_on_client(const nlohmann::json& processor) {
  const auto& sides = json_member(processor, "sides");
  // A processor without a "sides" array runs everywhere and so counts for the client. With
  // ["server"] it is skipped, and so is one with an empty array.
  if (!sides.is_array()) return true;
  return std::any_of(sides.begin(), sides.end(), [](const auto& side) { return side == "client"; });
}

// The maven coordinate an argument names as a file, directly ("[c]") or
// through the data section ("{KEY}" whose client value is "[c]").
std::optional<std::string> output_coordinate(std::string argument, const nlohmann::json& data) {
  // With "{KEY}" and a client value of "[a:b:1]", the argument becomes "[a:b:1]" and the result is
  // "a:b:1". Only one step is followed: a value that is itself "{OTHER}" fails the bracket test
  // below.
  if (argument.starts_with('{')) {
    if (argument.size() < 2 || !argument.ends_with('}')) return std::nullopt;
    const auto value = json_text(json_member(data, argument.substr(1, argument.size() - 2)), "client");
    if (!value || value->empty()) return std::nullopt;
    argument = *value;
  }
  if (argument.size() < 2 || !argument.starts_with('[') || !argument.ends_with(']')) return std::nullopt;
  return argument.substr(1, argument.size() - 2);
}

}  // namespace

std::vector<std::string> installer_outputs(const nlohmann::json& profile) {
  std::vector<std::string> paths;
  const auto& libraries = json_member(profile, "libraries");
  if (libraries.is_array()) {
    for (const auto& library : libraries) {
      const auto artifact_path = json_text(json_member(json_member(library, "downloads"), "artifact"), "path");
      // A published path wins; the name is converted only when that path is absent or empty.
      if (artifact_path && !artifact_path->empty()) {
        add_once(paths, *artifact_path);
      } else if (const auto name = json_text(library, "name")) {
        add_once(paths, maven_path(*name));
      }
    }
  }
  std::vector<std::string> outputs;
  const auto& data = json_member(profile, "data");
  const auto& processors = json_member(profile, "processors");
  if (processors.is_array()) {
    for (const auto& processor : processors) {
      if (!runs_on_client(processor)) continue;
      const auto& args = json_member(processor, "args");
      if (!args.is_array()) continue;
      for (const auto& argument : args) {
        if (!argument.is_string() || argument.get_ref<const std::string&>().empty()) continue;
        if (auto coordinate = output_coordinate(argument.get<std::string>(), data)) {
          add_once(outputs, maven_path(*coordinate));
        }
      }
    }
  }
  // An output that is also listed as a library keeps its place among the libraries and is not
  // added again.
  for (auto& output : outputs) add_once(paths, std::move(output));
  return paths;
}

}  // namespace zelvik
