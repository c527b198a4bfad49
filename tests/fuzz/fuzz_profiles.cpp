// The profile list and a profile's own settings, read from the files the
// player or another program may have written.
#include <filesystem>

#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profile_settings.hpp"
#include "engine/game/profiles/profiles.hpp"
#include "fuzz_support.hpp"

namespace zelvik {
namespace {

using fuzz::require;

void check_profile_list(std::string_view text) {
  const auto file = data_dir() / kProfilesFile;
  fuzz::put_file(file, text);
  const auto profiles = load_profiles();
  // A list read is a list that writes and reads back the same.
  require(save_profiles(profiles).has_value(), "a read profile list can be saved");
  require(load_profiles() == profiles, "profiles survive saving and loading");

  // An unreadable file is set aside, never written over.
  fuzz::put_file(file, text);
  require(upsert_server_profile("1.21.4", "0.16.10").has_value(), "the server profile is stored");
  const auto after = load_profiles();
  require(!after.empty() && after.front().name == kServerProfileId, "the server profile is first");
  require(after.size() <= profiles.size() + 1, "nothing is invented");
}

void check_profile_settings(std::string_view text) {
  const auto file = profile_dir(kServerProfileId) / kProfileSettingsFile;
  fuzz::put_file(file, text);
  const auto before = parse_json_strict(text);
  (void)load_profile_settings(kServerProfileId);

  patch_profile_settings(kServerProfileId, {{"gpu", "discrete"}});
  require(load_profile_settings(kServerProfileId).gpu == "discrete", "a patch is read back");
  if (!before || !before->is_object()) return;
  // Every key the patch does not name is kept as it was.
  const auto content = read_whole_file(file);
  require(content && *content, "the patched file is there");
  const auto written = parse_json_strict(**content);
  require(written && written->is_object(), "the patched file is a strict JSON object");
  for (const auto& [key, value] : before->items()) {
    if (key != "gpu") require(written->contains(key) && (*written)[key] == value, "other keys are kept");
  }
}

}  // namespace
}  // namespace zelvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  (void)fuzz::scratch_root();
  const auto text = fuzz::bytes_of(data, size);
  std::error_code ignored;
  std::filesystem::remove_all(data_dir(), ignored);
  check_profile_list(text);
  check_profile_settings(text);
  return 0;
}
