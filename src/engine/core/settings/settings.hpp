#pragma once
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// The player's settings, kept in zelvik-settings.json in the data folder.
// Field order is the order of the keys in the file.
struct Settings {
  uint32_t ramMb = 0;  // heap for the game in MiB; 0 = chosen automatically
  bool sendReports = true;
  bool streamerMode = false;
  bool hideOnLaunch = true;
  bool adminSkipUpdates = false;
  bool adminSkipMods = false;
  bool adminNoAutojoin = false;

  bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsFile = "zelvik-settings.json";

// The record's keys, in field order.
inline constexpr std::string_view kSettingsKeys[] = {"ramMb",          "sendReports",      "streamerMode",
                                                     "hideOnLaunch",   "adminSkipUpdates", "adminSkipMods",
                                                     "adminNoAutojoin"};

// The field a key names (its index in kSettingsKeys), compared byte for byte;
// nullopt for any other key. Shared by the file reader and the command that
// stores settings sent by the page, so both accept the same keys.
std::optional<size_t> settings_field_index(std::string_view key);

// Reads a whole record from a JSON value: an object (unknown keys skipped,
// missing keys at their defaults) or an array filling the fields in order (at
// most seven elements). Any value of the wrong kind fails the whole record,
// and so does a field key in `repeated_keys` (the keys the object's text
// named twice, which a parsed value no longer shows): "duplicate field `{}`".
// The error is the JSON reader's description of the first flaw.
Result<Settings> settings_from_json(const nlohmann::json& value,
                                    std::span<const std::string> repeated_keys = {});

// The file's exact form: nine lines, two-space indent, no final line break.
std::string settings_file_text(const Settings& settings);

// Reads the file anew; any flaw at all (missing, unreadable, a byte-order
// mark, a repeated key, a wrong kind, trailing text) gives the complete
// defaults, so nothing half-read ever mixes with defaults.
Settings load_settings();

// Writes the whole record through a temporary file and a rename, so a reader
// never sees a half-written file (which would read as all defaults and turn
// sendReports back on after the player turned it off). A failure is the
// system's text alone, "{} (os error {})".
Status save_settings(const Settings& settings);

}  // namespace zelvik
