#pragma once
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace zelvik {

// How the JSON reader names a value it did not expect: "null", "boolean
// `true`", "string \"x\"", "integer `5`", "floating point `1.5`", "sequence",
// "map".
std::string json_value_description(const nlohmann::json& value);

// "invalid type: {description}, expected {expected}".
std::string json_type_error(const nlohmann::json& value, std::string_view expected);

}  // namespace zelvik
