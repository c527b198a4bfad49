/*
 * Builds the file and folder names a self-update uses and deletes its files. The functions keep no
 * state, so the installing and the cleaning side get the same paths from the same executable path.
 */
#include "engine/online/update/update_paths.hpp"

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

std::filesystem::path update_temp_dir() { return data_dir() / utf8_path(kUpdateTempFolder); }

std::filesystem::path old_exe_path(const std::filesystem::path& exe) {
  auto old = exe;
  // += appends to the file name itself, with no separator and no extension replaced:
  // "launcher.exe" becomes "launcher.exe.old".
  old += ".old";
  return old;
}

std::filesystem::path new_exe_path(const std::filesystem::path& exe) {
  auto written = exe;
  written += ".new";
  return written;
}

std::error_code remove_update_file(const std::filesystem::path& path) {
  const auto error = platform::remove_file(path);
  // Makes repeated clean-up harmless; other errors reach the caller.
  if (error == std::errc::no_such_file_or_directory) return {};
  return error;
}

std::string file_safe_version(std::string_view version) {
  std::string name;
  for (char c : version) {
    // Counts kept characters only, so dropped ones don't use up the limit.
    if (name.size() == kFileSafeVersionChars) break;
    const bool kept = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                      c == '.' || c == '_';
    // "1.2/b+7" becomes "1.2b7": separators cannot survive, but "", "." and ".." can still result,
    // and install refuses those.
    if (kept) name += c;
  }
  return name;
}

}  // namespace zelvik
