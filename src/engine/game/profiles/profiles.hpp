#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

// One entry of profiles.json in the data folder, written with its keys in this order.
struct Profile {
  std::string name;  // the profile id; also names the profile folder
  std::string version;
  bool fabric = false;  // consulted only when `loader` is absent
  std::optional<std::string> loader;
  std::optional<std::string> loader_version;
  std::optional<std::string> icon;  // carried along, never used here

  bool operator==(const Profile&) const = default;
};

inline constexpr const char* kProfilesFile = "profiles.json";

// The whole list, all or nothing: a missing file, a file that cannot be read,
// is not strict JSON (a byte-order mark, a key twice, text after the array) or
// holds any invalid profile gives an empty list. Never reports an error.
std::vector<Profile> load_profiles();

// Writes the list, creating the data folder first.
Status save_profiles(const std::vector<Profile>& profiles);

// Puts a fresh server profile first and drops every other "zelvik-rp" entry.
// An existing profiles.json that cannot be understood is first kept beside it
// as "profiles.json.unreadable", so the player's other profiles are never
// written over; when it cannot be moved, nothing is written.
Status upsert_server_profile(std::string_view game_version, const std::optional<std::string>& loader_version,
                             const RenameFn& rename = real_rename);

}  // namespace zelvik
