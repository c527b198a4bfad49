#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/target_platform.hpp"

namespace zelvik {

// A version description as the game vendor or a loader publishes it. Held as
// generic JSON: readers ignore keys they do not know, and a key of the wrong
// JSON type counts as absent.
using VersionJson = nlohmann::json;

// The description a launch works from: a copy of the vanilla description, plus
// the loader's arguments and the launcher's own keys below. Memory only.
using MergedVersion = nlohmann::json;

// The loader description's "arguments" (JSON null when it has none); set for
// every loader kind, not only Fabric.
inline constexpr const char* kFabricArgumentsKey = "fabricArguments";
// The full path of the legacy asset folder, when the asset step laid one out.
inline constexpr const char* kGameAssetsKey = "zelvikGameAssets";
// The complete JVM argument that points the game at its log configuration.
inline constexpr const char* kLog4jArgKey = "zelvikLog4jArg";

// value[key] when value is an object and that member is a text.
std::optional<std::string> json_text(const nlohmann::json& value, std::string_view key);

// A non-negative integer written without fraction or exponent; anything else
// (another number form or another type) counts as absent.
std::optional<std::uint64_t> json_non_negative(const nlohmann::json& value);

// value[key] when value is an object that has it; JSON null otherwise.
const nlohmann::json& json_member(const nlohmann::json& value, std::string_view key);

// True when a library, or a launch argument, with these "rules" (JSON null when
// it has none) applies to the platform.
bool rules_allow(const nlohmann::json& rules, const Platform& platform);

// The Java major version the game version needs.
std::uint32_t required_java_major(const VersionJson& version, std::string_view id);

// False only for game versions from 1.12 on, which bring their log configuration
// with them; every other id fetches it.
bool needs_log_config(std::string_view id);

// Puts a loader's launch arguments into the merged description (in place). A
// merged description that is not an object is left untouched.
void merge_loader_arguments(MergedVersion& merged, const VersionJson& loader);

}  // namespace zelvik
