#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/fs/atomic_write.hpp"

namespace zelvik {

inline constexpr const char* kProfileSettingsFile = "zelvik-profile.json";

// The keys the launcher reads from zelvik-profile.json in a profile folder.
// The file is read afresh and leniently on every use: a missing or malformed
// file, a missing key or a value of another type gives the key's default.
struct ProfileSettings {
  std::string gpu = "auto";  // "integrated" or "discrete" choose a card; anything else is automatic
  bool auto_tune = true;     // `autoTune`: tune the collector and memory automatically
  uint32_t ram_mb = 0;       // `ramMb`: a whole number from 0 to 2^32 − 1; 0 = no setting
};

ProfileSettings load_profile_settings(std::string_view profile_id);
bool profile_auto_tune(std::string_view profile_id);
uint32_t profile_ram_mb(std::string_view profile_id);

// Sets every member of `patch` in the profile's file, keeping the keys the
// launcher does not know, and writes it through a temporary file (keys in
// ascending order). A file that exists but is not a JSON object is first kept
// beside it as "zelvik-profile.json.unreadable"; when it cannot be moved,
// nothing is written. The failure that kept the patch off the disk, if any:
// the caller that told the player about the change must know.
Status patch_profile_settings(std::string_view profile_id, const nlohmann::json& patch,
                              const RenameFn& rename = real_rename);

}  // namespace zelvik
