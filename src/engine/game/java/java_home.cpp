/*
 * Decides from the files on disk, without starting anything, whether a folder is a usable Java
 * runtime. The validity check asks for one piece after another and stops at the first that is
 * missing, with the recursive library searches placed after the plain lookups. Those searches
 * share one depth-limited walk.
 */
#include "engine/game/java/java_home.hpp"

#include <system_error>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace fs = std::filesystem;

namespace {

bool is_nonempty_file(const fs::path& path) {
  const auto status = platform::entry_status(path);
  return status && status->kind == platform::EntryKind::File && status->size > 0;
}

bool path_exists(const fs::path& path) { return platform::entry_status(path).has_value(); }

// lib/jvm.cfg, or jvm.cfg in a folder right below lib (older runtimes keep it
// per architecture, such as lib/amd64/jvm.cfg).
bool has_jvm_cfg(const fs::path& lib) {
  // Presence is enough here; unlike the executable and the libraries, the file's size is not
  // looked at.
  if (path_exists(lib / "jvm.cfg")) return true;
  std::error_code error;
  fs::directory_iterator entries(lib, error);
  if (error) return false;
  for (const auto& entry : entries) {
    if (path_exists(entry.path() / "jvm.cfg")) return true;
  }
  return false;
}

bool has_library(const fs::path& home, std::string_view name) {
  return contains_file_within(home / "bin", name, 2) || contains_file_within(home / "lib", name, 2);
}

}  // namespace

bool contains_file_within(const fs::path& dir, std::string_view file_name, unsigned depth) {
  std::error_code error;
  fs::directory_iterator entries(dir, error);
  if (error) return false;
  const std::string wanted = ascii_lower(file_name);
  for (const auto& entry : entries) {
    std::error_code kind_error;
    // Links to folders are entered as well, and the falling depth ends a loop of links. With depth
    // 2 from lib, lib/amd64/server/libjvm.so is found: amd64 is searched with 1 left, server with
    // 0, and folders inside server are skipped.
    if (entry.is_directory(kind_error)) {
      if (depth > 0 && contains_file_within(entry.path(), file_name, depth - 1)) return true;
      continue;
    }
    const std::string name = path_utf8(entry.path().filename());
    if (!is_valid_utf8(name) || ascii_lower(name) != wanted) continue;
    // An empty file of the right name does not end the search; a filled one may still turn up in
    // another folder.
    if (is_nonempty_file(entry.path())) return true;
  }
  return false;
}

fs::path java_exe_path(const fs::path& home, const JavaLayout& layout) {
  return home / utf8_path(layout.java_exe);
}

bool is_valid_java_home(const fs::path& home, const JavaLayout& layout) {
  const fs::path lib = home / "lib";
  if (!is_nonempty_file(java_exe_path(home, layout))) return false;
  if (!has_jvm_cfg(lib)) return false;
  // Java 9 and later keep their classes in lib/modules, older runtimes in lib/rt.jar, so either
  // one will do.
  if (!is_nonempty_file(lib / "modules") && !is_nonempty_file(lib / "rt.jar")) return false;
  if (!has_library(home, layout.runtime_library)) return false;
  if (!has_library(home, layout.vm_library)) return false;
  // Any kind of entry counts, a dangling link too.
  return !platform::entry_status(home / utf8_path(kBrokenMarker), false);
}

}  // namespace zelvik
