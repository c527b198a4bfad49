/*
 * Checks the members of parsed JSON records and words the errors. A reader calls check_fields
 * before it indexes an object, then text_field for a member that must be text; invalid_type writes
 * the message for a value of the wrong kind. Failures come back as texts, not as exceptions.
 */
#include "engine/online/account/record_fields.hpp"

#include <fmt/format.h>

namespace zelvik {

namespace record_json {

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  std::string held;
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      held = "null";
      break;
    case nlohmann::json::value_t::boolean:
      held = fmt::format("boolean `{}`", value.get<bool>());
      break;
    // The parser holds 7 as unsigned and -7 as signed, so each kind is read through its own type;
    // a value above the signed range would come out wrong through int64_t.
    case nlohmann::json::value_t::number_unsigned:
      held = fmt::format("integer `{}`", value.get<uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      held = fmt::format("integer `{}`", value.get<int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      held = fmt::format("floating point `{}`", value.get<double>());
      break;
    case nlohmann::json::value_t::string:
      // dump supplies the quotes and escapes, so the message shows the string as JSON writes it.
      held = fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      break;
    case nlohmann::json::value_t::array:
      held = "sequence";
      break;
    default:
      held = "map";
      break;
  }
  return fmt::format("invalid type: {}, expected {}", held, expected);
}

Status check_fields(const NotedJson& document, const std::string& pointer, const nlohmann::json& object,
                    std::initializer_list<std::string_view> fields) {
  // Repeats are asked of the document, because the parsed object keeps one value per name. This
  // loop ends before the next begins: with "nick" given twice and "uuid" absent, the error is the
  // duplicate.
  for (const auto field : fields) {
    if (document.repeats(pointer, field)) return fail(fmt::format("duplicate field `{}`", field));
  }
  for (const auto field : fields) {
    if (!object.contains(field)) return fail(fmt::format("missing field `{}`", field));
  }
  return {};
}

Result<std::string> text_field(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

}  // namespace record_json

}  // namespace zelvik
