#pragma once
#include <filesystem>
#include <optional>
#include <vector>

namespace zelvik::platform {

// The user's roaming application-data base folder: $XDG_DATA_HOME, else
// $HOME/.local/share. Read from the environment on every call.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> user_profile_dir();

// Folders that belong to the operating system or to the installed programs:
// no place for the player's own files, neither they nor anything inside them.
// Linux: /bin, /boot, /dev, /etc, /lib, /lib64, /opt, /proc, /root, /sbin,
// /srv, /sys, /usr, /var. Windows: the Windows folder, the program folders
// and ProgramData, as the shell knows them and as the variables SystemRoot,
// windir, ProgramFiles, ProgramFiles(x86), ProgramW6432 and ProgramData name
// them (when set and not empty).
std::vector<std::filesystem::path> system_folders();

// Folders that hold other people's folders or the drives' mount points: no
// place for the player's files themselves, while what lies inside them is the
// player's. Linux: /home and /media; Windows: the folder of the users'
// profiles (C:\Users).
std::vector<std::filesystem::path> shared_parent_folders();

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
