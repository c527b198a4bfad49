/*
 * Converts Settings to JSON text and back, and loads and saves that text in the data folder. The
 * position of a key in kSettingsKeys is the field's index throughout: objects find it by name,
 * arrays use it directly, and both go through set_field(), so they obey the same type rules.
 * Reading is all or nothing: the first bad field fails the whole value, and load_settings() then
 * answers with defaults.
 */
#include "engine/core/settings/settings.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>

#include "base/utf8_path.hpp"
#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/json/json_mismatch.hpp"
#include "engine/core/json/strict_json.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

constexpr size_t kFieldCount = std::size(kSettingsKeys);

// The order must follow kSettingsKeys after its first entry: index 1 is slot 0, sendReports. A key
// added there without a flag here would leave a null pointer that set_field() writes through.
std::array<bool*, kFieldCount - 1> flags_of(Settings& s) {
  return {&s.sendReports,      &s.streamerMode,  &s.hideOnLaunch,
          &s.adminSkipUpdates, &s.adminSkipMods, &s.adminNoAutojoin};
}

// Stores one field's value, refusing any other kind than the field's own.
Status set_field(Settings& s, size_t index, const nlohmann::json& value) {
  if (index == 0) {
    // A non-negative whole number that fits in 32 bits; 1.5, 1e3, "4096" and
    // null are all refused.
    if (!value.is_number_integer()) return fail(json_type_error(value, "u32"));
    // The parser stores a negative number as signed, so -1 fails the first test. 4294967295 is the
    // largest value accepted; 4294967296 fails the second.
    if (!value.is_number_unsigned() || value.get<uint64_t>() > std::numeric_limits<uint32_t>::max()) {
      return fail(fmt::format("invalid value: integer `{}`, expected u32", value.dump()));
    }
    s.ramMb = static_cast<uint32_t>(value.get<uint64_t>());
    return {};
  }
  if (!value.is_boolean()) return fail(json_type_error(value, "a boolean"));
  *flags_of(s)[index - 1] = value.get<bool>();
  return {};
}

}  // namespace

std::optional<size_t> settings_field_index(std::string_view key) {
  for (size_t i = 0; i < kFieldCount; ++i) {
    if (kSettingsKeys[i] == key) return i;
  }
  return std::nullopt;
}

Result<Settings> settings_from_json(const nlohmann::json& value, std::span<const std::string> repeated_keys) {
  Settings s;
  if (value.is_object()) {
    // The parsed object holds one value for each key, so repeats have to come in separately. A
    // repeated key that is no setting is ignored.
    for (const auto& key : repeated_keys) {
      if (settings_field_index(key)) return fail(fmt::format("duplicate field `{}`", key));
    }
    for (const auto& [key, member] : value.items()) {
      auto index = settings_field_index(key);
      // Unknown keys are skipped, so a file with extra fields still loads.
      if (!index) continue;
      if (auto ok = set_field(s, *index, member); !ok) return fail(ok.error());
    }
    return s;
  }
  if (value.is_array()) {
    // Elements are taken by position, and a shorter array leaves the remaining fields at their
    // defaults: [4096, true] sets ramMb and sendReports only.
    if (value.size() > kFieldCount) {
      return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    }
    for (size_t i = 0; i < value.size(); ++i) {
      if (auto ok = set_field(s, i, value[i]); !ok) return fail(ok.error());
    }
    return s;
  }
  return fail(json_type_error(value, "struct Settings"));
}

std::string settings_file_text(const Settings& s) {
  // Doubled braces print as single ones. The values are a number and booleans, so none needs JSON
  // escaping.
  return fmt::format(
      "{{\n"
      "  \"ramMb\": {},\n"
      "  \"sendReports\": {},\n"
      "  \"streamerMode\": {},\n"
      "  \"hideOnLaunch\": {},\n"
      "  \"adminSkipUpdates\": {},\n"
      "  \"adminSkipMods\": {},\n"
      "  \"adminNoAutojoin\": {}\n"
      "}}",
      s.ramMb, s.sendReports, s.streamerMode, s.hideOnLaunch, s.adminSkipUpdates, s.adminSkipMods,
      s.adminNoAutojoin);
}

Settings load_settings() {
  auto text = read_whole_file(data_dir() / utf8_path(kSettingsFile));
  // The read can fail, or succeed with no text to give; both mean defaults.
  if (!text || !*text) return {};
  auto parsed = parse_json_strict(**text);
  if (!parsed) return {};
  // With {"ramMb": 4096, "streamerMode": 1} the 1 is refused, and ramMb goes back to its default
  // too.
  return settings_from_json(*parsed).value_or(Settings{});
}

Status save_settings(const Settings& settings) {
  const auto dir = data_dir();
  // The folder may not exist yet, and the settings file is written inside it.
  std::error_code ec = platform::create_folders(dir);
  if (ec) return fail(system_error_text(ec));
  auto written = write_file_atomic_checked(dir / utf8_path(kSettingsFile), settings_file_text(settings));
  if (!written) return fail(system_error_text(written.error().code));
  return {};
}

}  // namespace zelvik
