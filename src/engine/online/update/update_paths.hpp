#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik {

// The download folder of self-updates inside the system's temporary folder.
inline constexpr std::string_view kUpdateTempFolder = "zelvik-rp-update";
// The new launcher is downloaded under this name in the release's subfolder.
inline constexpr std::string_view kUpdateDownloadName = "launcher-update";
inline constexpr size_t kFileSafeVersionChars = 40;

// <system temporary folder>/zelvik-rp-update.
std::filesystem::path update_temp_dir();

// The running executable's old copy during an update: the same name with
// ".old" appended, in the same folder.
std::filesystem::path old_exe_path(const std::filesystem::path& exe);

// Deletes one file of an update; a missing file counts as deleted.
std::error_code remove_update_file(const std::filesystem::path& path);

// The version reduced to 0-9, A-Z, a-z, "-", "." and "_" (others dropped), at
// most 40 of them: the name of the release's download subfolder.
std::string file_safe_version(std::string_view version);

}  // namespace zelvik
