/*
 * Decides from an installer jar's profile whether its contents can be unpacked directly or the
 * installer must be run. The old-style path puts the core jar into the libraries folder first and
 * writes the version description last; the modern path writes nothing and returns the expected
 * output files. Failures come back as error texts.
 */
#include "engine/game/loaders/prepare_loader_install.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/safe_path.hpp"
#include "engine/game/loaders/install_profile.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "engine/game/mcmeta/version_model.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

Status create_folder(const fs::path& folder) {
  std::error_code error = platform::create_folders(folder);
  if (error) return fail(io_error_text("Установка Forge", folder, error));
  return {};
}

// Copies the jar's entry onto `target` through a temporary file beside it. A
// jar already there is replaced in one step; on Windows one that a running
// game holds open is refused, and stays as it was.
Status copy_entry(const ZipReader& jar, size_t entry, const fs::path& target) {
  fs::path part = target;
  // The temporary file stays in the target's folder so that the rename does not cross file
  // systems. With process id 1234, "core.jar" is first written as "core.1234.part". The id
  // separates processes, but two copies to the same target within one process would share the
  // name.
  part.replace_extension(utf8_path(fmt::format("{}.part", platform::current_process_id())));
  if (auto written = jar.extract_entry(entry, part); !written) {
    (void)platform::remove_file(part);
    return fail(fmt::format("{}: {}", path_text(part), written.error()));
  }
  if (const auto error = platform::rename_replacing(part, target)) {
    (void)platform::remove_file(part);
    return fail(fmt::format("{}: {}", path_text(target), system_error_text(error)));
  }
  return {};
}

}  // namespace

Result<std::optional<fs::path>> read_loader_installer(const fs::path& jar, const fs::path& versions,
                                                      const fs::path& libraries) {
  auto profile = read_install_profile(jar);
  if (!profile) return fail(std::move(profile.error()));
  const auto& version_info = json_member(*profile, "versionInfo");
  // This answer has to come before the first write, so that a modern installer leaves both folders
  // untouched.
  if (!version_info.is_object()) return std::nullopt;
  auto reader = open_installer_jar(jar);
  if (!reader) return fail(std::move(reader.error()));

  // The id, the core's coordinates and its entry name are all required, and they are read before
  // any folder is created.
  const auto raw_id = json_text(version_info, "id");
  if (!raw_id) return fail("в профиле загрузчика нет id");
  // The id becomes both the folder name and the file stem, so it has to pass as a single file
  // name.
  auto id = safe_file_name(*raw_id);
  if (!id) return fail(std::move(id.error()));
  const auto& install = json_member(*profile, "install");
  const auto core = json_text(install, "path");
  if (!core) return fail("в профиле загрузчика нет координат ядра");
  const auto entry_name = json_text(install, "filePath");
  if (!entry_name) return fail("в профиле загрузчика нет ядра");

  // The coordinates come from the jar, so the path made from them is joined with a check that
  // keeps it under the libraries folder.
  auto target = safe_join(libraries, maven_path(*core));
  if (!target) return fail(std::move(target.error()));
  if (auto made = create_folder(target->parent_path()); !made) return fail(std::move(made.error()));
  const auto entry = reader->find_entry(*entry_name);
  if (!entry) return fail(fmt::format("в инсталлере нет {}", *entry_name));
  if (auto copied = copy_entry(*reader, *entry, *target); !copied) return fail(std::move(copied.error()));

  const fs::path folder = versions / utf8_path(*id);
  if (auto made = create_folder(folder); !made) return fail(std::move(made.error()));
  // Written last, so a failure while copying the core jar does not leave a new description
  // pointing to a core that is not there.
  if (auto written = write_json_pretty(folder / utf8_path(fmt::format("{}.json", *id)), version_info);
      !written) {
    return fail(std::move(written.error()));
  }
  return folder;
}

Result<PreparedInstaller> prepare_loader_install(const fs::path& jar, const fs::path& versions,
                                                 const fs::path& libraries) {
  auto unpacked = read_loader_installer(jar, versions, libraries);
  if (!unpacked) return fail(std::move(unpacked.error()));
  // The outer layer is the success or error checked above, the inner one tells whether a folder
  // was unpacked; hence the double dereference.
  if (*unpacked) return UnpackedInstaller{std::move(**unpacked)};
  // The profile is read a second time because the unpacking step hands back only a folder, not the
  // profile it read.
  auto profile = read_install_profile(jar);
  if (!profile) return fail(std::move(profile.error()));
  return ModernInstaller{installer_outputs(*profile)};
}

}  // namespace zelvik
