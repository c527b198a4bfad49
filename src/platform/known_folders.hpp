#pragma once
#include <filesystem>
#include <optional>

namespace zelvik::platform {

// The user's roaming application-data base folder: $XDG_DATA_HOME, else
// $HOME/.local/share. Read from the environment on every call.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> user_profile_dir();

#ifdef _WIN32
// Windows answers both from the shell (FOLDERID_Profile, FOLDERID_RoamingAppData),
// which no environment variable moves. Tests only: the folders answered in
// their place from now on in this process; nothing: the shell's again.
struct KnownFoldersForTests {
  std::filesystem::path profile;
  std::filesystem::path roaming_app_data;
};
void set_known_folders_for_tests(std::optional<KnownFoldersForTests> folders);
#endif

}  // namespace zelvik::platform
