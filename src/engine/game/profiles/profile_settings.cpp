#include "engine/game/profiles/profile_settings.hpp"

#include <limits>
#include <optional>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/set_aside.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/game/profiles/profile_dir.hpp"

namespace zelvik {

namespace {

using nlohmann::json;

// What is on disk: nothing, an object, or a file that must not be written over.
struct SettingsOnDisk {
  json object = json::object();
  bool unreadable = false;
};

// The same strict reading for the readers and the patch, so the patch never
// rewrites a file whose values the launch would not have seen.
SettingsOnDisk read_settings_file(const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (!content) return {json::object(), true};
  if (!content->has_value()) return {};
  auto parsed = parse_json_strict(**content);
  if (!parsed || !parsed->is_object()) return {json::object(), true};
  return {std::move(*parsed), false};
}

std::filesystem::path settings_path(std::string_view profile_id) {
  return profile_dir(profile_id) / utf8_path(kProfileSettingsFile);
}

}  // namespace

ProfileSettings load_profile_settings(std::string_view profile_id) {
  const json object = read_settings_file(settings_path(profile_id)).object;
  ProfileSettings settings;
  if (auto it = object.find("gpu"); it != object.end() && it->is_string()) {
    settings.gpu = it->get<std::string>();
  }
  if (auto it = object.find("autoTune"); it != object.end() && it->is_boolean()) {
    settings.auto_tune = it->get<bool>();
  }
  // Only a non-negative integer literal parses as unsigned: -5, 2.5 and 1e3 do
  // not. A number beyond 32 bits is as invalid as they are: cut to its low
  // bits, 4294971392 would read as 4096.
  if (auto it = object.find("ramMb"); it != object.end() && it->is_number_unsigned() &&
                                      it->get<uint64_t>() <= std::numeric_limits<uint32_t>::max()) {
    settings.ram_mb = static_cast<uint32_t>(it->get<uint64_t>());
  }
  return settings;
}

bool profile_auto_tune(std::string_view profile_id) { return load_profile_settings(profile_id).auto_tune; }

uint32_t profile_ram_mb(std::string_view profile_id) { return load_profile_settings(profile_id).ram_mb; }

Status patch_profile_settings(std::string_view profile_id, const json& patch, const RenameFn& rename) {
  if (!patch.is_object()) return {};
  const auto path = settings_path(profile_id);
  auto on_disk = read_settings_file(path);
  if (on_disk.unreadable) {
    if (auto moved = set_aside_unreadable(path, rename); !moved) {
      return fail(io_error_text("Перенос нечитаемого файла", path, moved.error()));
    }
  }
  for (const auto& [key, value] : patch.items()) on_disk.object[key] = value;
  return write_json_pretty(path, on_disk.object, AtomicWriteSeams{rename, real_sleep});
}

}  // namespace zelvik
