#include "platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <mutex>

namespace zelvik::platform {

namespace {

std::mutex test_folders_mutex;
std::optional<KnownFoldersForTests> test_folders;

std::optional<std::filesystem::path> known_folder(const KNOWNFOLDERID& id) {
  PWSTR found = nullptr;
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found)) && found != nullptr) {
    path = std::filesystem::path(found);
  }
  CoTaskMemFree(found);
  return path;
}

}  // namespace

void set_known_folders_for_tests(std::optional<KnownFoldersForTests> folders) {
  std::lock_guard lock(test_folders_mutex);
  test_folders = std::move(folders);
}

// %USERPROFILE%, as the shell knows it.
std::optional<std::filesystem::path> user_profile_dir() {
  {
    std::lock_guard lock(test_folders_mutex);
    if (test_folders) return test_folders->profile;
  }
  return known_folder(FOLDERID_Profile);
}

// %APPDATA%: the roaming application data.
std::optional<std::filesystem::path> roaming_app_data_dir() {
  {
    std::lock_guard lock(test_folders_mutex);
    if (test_folders) return test_folders->roaming_app_data;
  }
  return known_folder(FOLDERID_RoamingAppData);
}

}  // namespace zelvik::platform
