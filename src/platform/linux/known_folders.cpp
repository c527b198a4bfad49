/*
 * Works out the user's folders from the environment, with the password database as a fallback for
 * the home folder, and lists fixed system and shared folders. The data folder builds on the home
 * folder only when XDG_DATA_HOME is unusable.
 */
#include "platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zelvik::platform {

namespace {
std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails too, as its first character is the terminator.
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}
}  // namespace

std::optional<std::filesystem::path> user_profile_dir() {
  if (auto home = absolute_env("HOME")) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A user without an entry gives 0 with found left null, so both are checked. The strings lie in
  // buf, so the folder is copied out before returning.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> roaming_app_data_dir() {
  if (auto xdg = absolute_env("XDG_DATA_HOME")) return xdg;
  if (auto home = user_profile_dir()) return *home / ".local" / "share";
  return std::nullopt;
}

std::vector<std::filesystem::path> system_folders() {
  return {"/bin",  "/boot", "/dev",  "/etc", "/lib", "/lib64", "/opt",
          "/proc", "/root", "/sbin", "/srv", "/sys", "/usr",   "/var"};
}

std::vector<std::filesystem::path> shared_parent_folders() { return {"/home", "/media"}; }

}  // namespace zelvik::platform
