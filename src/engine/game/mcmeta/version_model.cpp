#include "engine/game/mcmeta/version_model.hpp"

#include "base/split.hpp"
#include "base/text.hpp"

namespace zelvik {

namespace {

// A decimal number that fits in 32 bits, an optional leading "+" allowed.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  return parse_decimal_u32(text);
}

bool arch_applies(const Platform& platform, std::string_view arch) {
  for (auto name : platform.arch_names) {
    if (arch == name) return true;
  }
  return false;
}

// An "os" condition: a name or an arch given as text must match; anything else
// (a missing condition, another type, "version") is not looked at.
bool os_applies(const nlohmann::json& os, const Platform& platform) {
  if (auto name = json_text(os, "name"); name && *name != platform.os_name) return false;
  if (auto arch = json_text(os, "arch"); arch && !arch_applies(platform, *arch)) return false;
  return true;
}

}  // namespace

std::optional<std::string> json_text(const nlohmann::json& value, std::string_view key) {
  const auto& member = json_member(value, key);
  if (!member.is_string()) return std::nullopt;
  return member.get<std::string>();
}

std::optional<std::uint64_t> json_non_negative(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  }
  return std::nullopt;
}

const nlohmann::json& json_member(const nlohmann::json& value, std::string_view key) {
  static const nlohmann::json kNull;
  if (!value.is_object()) return kNull;
  const auto it = value.find(key);
  return it == value.end() ? kNull : *it;
}

bool rules_allow(const nlohmann::json& rules, const Platform& platform) {
  if (!rules.is_array()) return true;
  bool result = false;
  for (const auto& rule : rules) {
    const bool allow = json_text(rule, "action") == "allow";
    if (rule.is_object() && rule.contains("features")) {
      // The launcher offers none of the optional features (demo mode, custom
      // resolution, ...): what they allow is skipped, what they forbid wins.
      if (allow) continue;
      return false;
    }
    if (!rule.is_object() || !rule.contains("os")) {
      result = allow;
      continue;
    }
    if (os_applies(json_member(rule, "os"), platform)) result = allow;
  }
  return result;
}

std::uint32_t required_java_major(const VersionJson& version, std::string_view id) {
  const auto& declared = json_member(json_member(version, "javaVersion"), "majorVersion");
  if (auto major = json_non_negative(declared); major && *major <= UINT32_MAX) {
    return static_cast<std::uint32_t>(*major);
  }

  const auto pieces = split_at_any(id, " -.");
  const auto major = parse_u32(pieces[0]);
  if (!major) {
    // Snapshot ids ("24w14a") start with the two digits of their year.
    std::string_view digits = pieces[0];
    digits = digits.substr(0, digits.find_first_not_of("0123456789"));
    const auto year = parse_u32(digits);
    return year && *year >= 26 ? 25 : 21;
  }
  if (*major != 1) return *major < 26 ? 21 : 25;

  const auto minor = pieces.size() > 1 ? parse_u32(pieces[1]).value_or(0) : 0;
  const auto patch = pieces.size() > 2 ? parse_u32(pieces[2]) : std::nullopt;
  if (minor < 17) return 8;
  if (minor < 20) return 17;
  if (minor == 20) return patch && *patch >= 5 ? 21 : 17;
  return 21;
}

bool needs_log_config(std::string_view id) {
  const auto pieces = split_at_any(id, ".");
  if (parse_u32(pieces[0]) != 1u || pieces.size() < 2) return true;
  const auto minor = parse_u32(pieces[1]);
  return !(minor && *minor >= 12);
}

void merge_loader_arguments(MergedVersion& merged, const VersionJson& loader) {
  // Only an object has keys to set; any other value stays as it is (every
  // reader takes its keys as absent) rather than stop the process.
  if (!merged.is_object()) return;
  merged[kFabricArgumentsKey] = json_member(loader, "arguments");
  if (auto old_form = json_text(loader, "minecraftArguments")) {
    merged["minecraftArguments"] = *old_form;
  }
}

}  // namespace zelvik
