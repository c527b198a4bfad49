#include "platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace zelvik::platform {

namespace {

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR found = nullptr;
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &found)) && found != nullptr) {
    path = std::filesystem::path(found);
  }
  CoTaskMemFree(found);
  return path;
}

}  // namespace

// %USERPROFILE%, as the shell knows it.
std::optional<std::filesystem::path> user_profile_dir() { return known_folder(FOLDERID_Profile); }

// %APPDATA%: the roaming application data.
std::optional<std::filesystem::path> roaming_app_data_dir() { return known_folder(FOLDERID_RoamingAppData); }

}  // namespace zelvik::platform
