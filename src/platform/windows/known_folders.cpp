/*
 * Finds the user's and the system's standard folders through the shell, with process-wide
 * overrides that tests can set for the profile and roaming folders. Those two lookups consult the
 * overrides first, under a mutex, and ask the shell only when none are set; the lists of system
 * and shared folders ignore the overrides. A folder the shell cannot name comes back as nullopt or
 * is left out of the list.
 */
#include "platform/known_folders.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <mutex>

#include "platform/environment_variable.hpp"
#include "platform/windows/wide_text.hpp"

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
  // Runs on failure too: the shell's buffer has to be freed whether or not the call succeeded, and
  // freeing null does nothing.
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

// From the shell, and from the variables as well: a program started with a
// moved variable still finds its programs there.
std::vector<std::filesystem::path> system_folders() {
  std::vector<std::filesystem::path> folders;
  for (const KNOWNFOLDERID* id : {&FOLDERID_Windows, &FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                  &FOLDERID_ProgramFilesX64, &FOLDERID_ProgramData}) {
    if (auto folder = known_folder(*id)) folders.push_back(std::move(*folder));
  }
  // A folder known to both sources is listed twice, as duplicates are not removed. An unset or
  // empty variable is skipped, so no empty path enters the list.
  for (const char* name :
       {"SystemRoot", "windir", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "ProgramData"}) {
    if (auto value = environment_variable(name); value && !value->empty()) {
      folders.emplace_back(windows::widen(*value));
    }
  }
  return folders;
}

std::vector<std::filesystem::path> shared_parent_folders() {
  std::vector<std::filesystem::path> folders;
  if (auto profiles = known_folder(FOLDERID_UserProfiles)) folders.push_back(std::move(*profiles));
  return folders;
}

}  // namespace zelvik::platform
