/*
 * Words a type mismatch for an error message, from the type and, for scalars, the printed value of
 * the JSON found.
 */
#include "engine/core/json/json_mismatch.hpp"

#include <fmt/format.h>

namespace zelvik {

namespace {

using nlohmann::json;

// The replace handler matters: with the default one dump throws on a string that is not valid
// UTF-8, and building an error text would itself fail.
std::string json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string json_value_description(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string:
      // No quotes are added here, because the dump of a string already carries them along with its
      // escapes.
      return fmt::format("string {}", json_text(value));
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", json_text(value));
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", json_text(value));
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string json_type_error(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json_value_description(value), expected);
}

}  // namespace zelvik
