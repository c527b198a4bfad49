#include "engine/core/json/strict_json.hpp"

#include <fmt/format.h>

#include <set>
#include <string>
#include <vector>

namespace zelvik {

namespace {

// Thrown from the parser's callback to stop at the first level too deep,
// before the rest of the text is read.
struct TooDeep {};

// What a reader makes of a byte-order mark and of an object that names a key
// twice: `bounded` takes both as nlohmann does (the mark skipped, the last
// value kept); `strict` refuses both; `mark` refuses the mark and keeps such an
// object as a marker.
enum class Strictness { bounded, strict, mark };

template <class Json>
Result<Json> parse_checked(std::string_view text, Strictness strictness) {
  const bool bounded_only = strictness == Strictness::bounded;
  if (!bounded_only && text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  // nlohmann stops reading at a NUL byte as at the end of the text, so
  // whatever follows one would pass unseen; JSON text never holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte");

  struct OpenObject {
    std::set<std::string> keys;
    bool repeated = false;
  };
  std::vector<OpenObject> open_objects;
  bool duplicate = false;
  auto callback = [&](int depth, typename Json::parse_event_t event, Json& parsed) {
    using E = typename Json::parse_event_t;
    // `depth` counts the containers around this one.
    if ((event == E::object_start || event == E::array_start) && depth >= kJsonMaxDepth) {
      throw TooDeep{};
    }
    if (bounded_only) return true;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) {
        if (open_objects.back().repeated && strictness == Strictness::mark) parsed = Json::binary({});
        open_objects.pop_back();
      }
    } else if (event == E::key && !open_objects.empty()) {
      if (!open_objects.back().keys.insert(parsed.template get<std::string>()).second) {
        open_objects.back().repeated = true;
        duplicate = true;
      }
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (duplicate && strictness == Strictness::strict) return fail("duplicate key");
    return value;
  } catch (const TooDeep&) {
    return fail(fmt::format("nested deeper than {} levels", kJsonMaxDepth));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<nlohmann::json> parse_json_bounded(std::string_view text) {
  return parse_checked<nlohmann::json>(text, Strictness::bounded);
}

Result<nlohmann::json> parse_json_strict(std::string_view text) {
  return parse_checked<nlohmann::json>(text, Strictness::strict);
}

Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text) {
  return parse_checked<nlohmann::ordered_json>(text, Strictness::strict);
}

Result<nlohmann::json> parse_json_marking_repeats(std::string_view text) {
  return parse_checked<nlohmann::json>(text, Strictness::mark);
}

// Recursion is safe: every reader bounds the nesting.
bool holds_repeated_key(const nlohmann::json& value) {
  if (value.is_binary()) return true;
  if (!value.is_structured()) return false;
  for (const auto& inner : value) {
    if (holds_repeated_key(inner)) return true;
  }
  return false;
}

}  // namespace zelvik
