#pragma once
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "engine/core/archive/zip_reader.hpp"

namespace zelvik {

// The installer jar opened as a ZIP archive; the error names the jar.
Result<ZipReader> open_installer_jar(const std::filesystem::path& jar);

// The installer's "install_profile.json", parsed.
Result<nlohmann::json> read_install_profile(const ZipReader& jar);
Result<nlohmann::json> read_install_profile(const std::filesystem::path& jar);

// The library files a modern installer promises to leave in `libraries`, as
// relative paths: its libraries, then the outputs of its client-side
// processors (arguments "[coordinate]", or "{KEY}" whose "data".KEY."client"
// is one), each once.
std::vector<std::string> installer_outputs(const nlohmann::json& profile);

}  // namespace zelvik
