#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik {

// The download folder of self-updates inside the launcher's data folder.
inline constexpr std::string_view kUpdateTempFolder = "zelvik-rp-update";
// The new launcher is downloaded under this name in the release's subfolder.
inline constexpr std::string_view kUpdateDownloadName = "launcher-update";
inline constexpr size_t kFileSafeVersionChars = 40;

// <data folder>/zelvik-rp-update. A fixed name in the shared temporary folder
// could be made first by another user, who could then swap the checked
// download for a file of theirs; the player's own data folder cannot.
std::filesystem::path update_temp_dir();

// The running executable's old copy during an update: the same name with
// ".old" appended, in the same folder.
std::filesystem::path old_exe_path(const std::filesystem::path& exe);

// Where the new launcher is written whole before it takes the executable's
// name: the same name with ".new" appended, in the same folder.
std::filesystem::path new_exe_path(const std::filesystem::path& exe);

// Deletes one file of an update; a missing file counts as deleted.
std::error_code remove_update_file(const std::filesystem::path& path);

// The version reduced to 0-9, A-Z, a-z, "-", "." and "_" (others dropped), at
// most 40 of them: the name of the release's download subfolder.
std::string file_safe_version(std::string_view version);

}  // namespace zelvik
