#pragma once
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "engine/core/json/strict_json.hpp"

namespace zelvik {

// Reading helpers shared by the records of the saved sign-in.
namespace record_json {

// "invalid type: string \"x\", expected u64": what a member held and what was wanted.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// Checks that the object at `pointer` (the parsed `object`) holds each field
// exactly once: "duplicate field `{}`" first, then "missing field `{}`".
Status check_fields(const NotedJson& document, const std::string& pointer, const nlohmann::json& object,
                    std::initializer_list<std::string_view> fields);

// A member that must be a string.
Result<std::string> text_field(const nlohmann::json& value);

}  // namespace record_json

}  // namespace zelvik
