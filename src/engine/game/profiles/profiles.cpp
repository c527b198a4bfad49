/*
 * Keeps the list of profiles as a JSON array in one file of the data folder. Reading is all or
 * nothing: a single bad entry makes the whole file count as unreadable. Plain loading shows such a
 * file as an empty list, while the server profile update first moves it aside and then saves a new
 * list. Saving replaces the file without looking at what it held.
 */
#include "engine/game/profiles/profiles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/set_aside.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kSaveFailed = "Не удалось сохранить описание сборки: {}";
// The order matters: the reader and the writer address these keys by index, and the array form of
// a profile has its values in this order.
constexpr std::array<const char*, 6> kKeys{"name", "version", "fabric", "loader", "loader_version", "icon"};

// A missing key and a JSON null both clear `out`; only a value of another type returns false.
bool read_optional_text(const json* value, std::optional<std::string>& out) {
  if (value == nullptr || value->is_null()) {
    out.reset();
    return true;
  }
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// A profile as an object of the six keys (others skipped) or as an array of
// exactly six values in key order.
std::optional<Profile> profile_from_json(const json& value) {
  // A null pointer marks a missing key. The pointers lead into `value`, so nothing is copied until
  // the types are checked.
  std::array<const json*, 6> fields{};
  if (value.is_object()) {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      auto it = value.find(kKeys[i]);
      if (it != value.end()) fields[i] = &*it;
    }
  } else if (value.is_array() && value.size() == kKeys.size()) {
    for (size_t i = 0; i < kKeys.size(); ++i) fields[i] = &value[i];
  } else {
    return std::nullopt;
  }
  // Name, version and the fabric flag are required. Their types are checked here because get()
  // throws on a mismatch.
  if (!fields[0] || !fields[0]->is_string() || !fields[1] || !fields[1]->is_string() || !fields[2] ||
      !fields[2]->is_boolean()) {
    return std::nullopt;
  }
  Profile profile{
      fields[0]->get<std::string>(), fields[1]->get<std::string>(), fields[2]->get<bool>(), {}, {}, {}};
  if (!read_optional_text(fields[3], profile.loader) ||
      !read_optional_text(fields[4], profile.loader_version) ||
      !read_optional_text(fields[5], profile.icon)) {
    return std::nullopt;
  }
  return profile;
}

std::optional<std::vector<Profile>> parse_profiles(std::string_view text) {
  auto parsed = parse_json_strict(text);
  if (!parsed || !parsed->is_array()) return std::nullopt;
  std::vector<Profile> profiles;
  for (const auto& element : *parsed) {
    auto profile = profile_from_json(element);
    // Skipping just the bad entry would let upsert_server_profile write back a shortened list and
    // lose that entry for good.
    if (!profile) return std::nullopt;
    profiles.push_back(std::move(*profile));
  }
  return profiles;
}

ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// What is on disk: nothing, a list, or a file that must not be written over.
struct ProfilesOnDisk {
  std::vector<Profile> profiles;
  // Also true when reading the file failed; `profiles` is then empty.
  bool unreadable = false;
};

ProfilesOnDisk read_profiles_file(const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (!content) return {{}, true};
  // No file is an ordinary empty list, so there is nothing to set aside.
  if (!content->has_value()) return {};
  auto profiles = parse_profiles(**content);
  if (!profiles) return {{}, true};
  return {std::move(*profiles), false};
}

}  // namespace

std::vector<Profile> load_profiles() {
  return read_profiles_file(data_dir() / utf8_path(kProfilesFile)).profiles;
}

Status save_profiles(const std::vector<Profile>& profiles) {
  const auto dir = data_dir();
  std::error_code ec = platform::create_folders(dir);
  if (ec) return fail(io_error_text("Папка лаунчера", dir, ec));

  // ordered_json keeps insertion order, so the keys are written in the order of kKeys and not
  // alphabetically.
  ordered_json list = ordered_json::array();
  for (const auto& p : profiles) {
    ordered_json entry;
    entry[kKeys[0]] = p.name;
    entry[kKeys[1]] = p.version;
    entry[kKeys[2]] = p.fabric;
    // An absent text is written as null, so each entry holds all six keys.
    entry[kKeys[3]] = optional_json(p.loader);
    entry[kKeys[4]] = optional_json(p.loader_version);
    entry[kKeys[5]] = optional_json(p.icon);
    list.push_back(std::move(entry));
  }
  std::string text;
  // dump() throws on text that is not valid UTF-8. This happens before the file is touched, so the
  // old list stays on disk.
  try {
    text = list.dump(2);
  } catch (const json::exception& e) {
    return fail(fmt::format(kSaveFailed, e.what()));
  }
  if (auto written = write_file_atomic(dir / utf8_path(kProfilesFile), text); !written) {
    return fail(fmt::format(kSaveFailed, written.error()));
  }
  return {};
}

// `rename` serves only to set an unreadable file aside; the save does not use it.
Status upsert_server_profile(std::string_view game_version, const std::optional<std::string>& loader_version,
                             const RenameFn& rename) {
  const auto path = data_dir() / utf8_path(kProfilesFile);
  auto on_disk = read_profiles_file(path);
  // The move must succeed before anything is written; otherwise the player's file stays where it
  // is and the error is returned.
  if (on_disk.unreadable) {
    if (auto moved = set_aside_unreadable(path, rename); !moved) {
      return fail(fmt::format(kSaveFailed, io_error_text("Перенос нечитаемого файла", path, moved.error())));
    }
  }
  auto& profiles = on_disk.profiles;
  // Every entry with the server id is removed before the new one goes to the front, so exactly one
  // remains: a, zelvik-rp, b becomes zelvik-rp, a, b. The other profiles keep their order, and
  // nothing of the old server entry, its icon included, is carried over.
  std::erase_if(profiles, [](const Profile& p) { return p.name == kServerProfileId; });
  profiles.insert(profiles.begin(), Profile{std::string(kServerProfileId), std::string(game_version), true,
                                            "fabric", loader_version, std::nullopt});
  return save_profiles(profiles);
}

}  // namespace zelvik
