#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

// Unpacks an old-style installer (one whose profile carries the whole version
// description as "versionInfo") without running it: its core jar goes into
// `libraries`, the description into `versions`/<id>/<id>.json. The answer is
// that version folder, or nothing for an installer that is not old-style.
Result<std::optional<std::filesystem::path>> read_loader_installer(const std::filesystem::path& jar,
                                                                   const std::filesystem::path& versions,
                                                                   const std::filesystem::path& libraries);

// An old-style installer, already unpacked into this version folder.
struct UnpackedInstaller {
  std::filesystem::path version_folder;
};
// A modern installer, to be run; it promises these library files.
struct ModernInstaller {
  std::vector<std::string> expected_outputs;
};
using PreparedInstaller = std::variant<UnpackedInstaller, ModernInstaller>;

// Reads the installer jar: unpacks it when it is old-style, otherwise lists
// what it must produce. Blocking work.
Result<PreparedInstaller> prepare_loader_install(const std::filesystem::path& jar,
                                                 const std::filesystem::path& versions,
                                                 const std::filesystem::path& libraries);

}  // namespace zelvik
