#include "platform/filesystem_type.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

// The volume's file system in lower case ("ntfs", "fat32", "exfat"). A
// network drive or share answers "cifs" whatever the server keeps it on:
// Windows reaches shares over SMB.
std::optional<std::string> filesystem_type(const std::filesystem::path& path) {
  const auto existing = nearest_existing(path);
  if (!existing) return std::nullopt;
  wchar_t volume[MAX_PATH + 1];
  if (!GetVolumePathNameW(existing->c_str(), volume, MAX_PATH + 1)) return std::nullopt;
  if (GetDriveTypeW(volume) == DRIVE_REMOTE) return "cifs";
  wchar_t name[MAX_PATH + 1];
  if (!GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1)) {
    return std::nullopt;
  }
  std::string type = windows::narrow(name);
  for (char& c : type) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return type;
}

}  // namespace zelvik::platform
