#include "engine/core/json/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace zelvik {

namespace {

// What becomes of an object that names a key twice.
enum class Repeats { fail, mark };

template <class Json>
Result<Json> parse_strict(std::string_view text, Repeats repeats = Repeats::fail) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  struct OpenObject {
    std::set<std::string> keys;
    bool repeated = false;
  };
  std::vector<OpenObject> open_objects;
  bool duplicate = false;
  auto callback = [&](int, typename Json::parse_event_t event, Json& parsed) {
    using E = typename Json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) {
        if (open_objects.back().repeated && repeats == Repeats::mark) parsed = Json::binary({});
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
    if (duplicate && repeats == Repeats::fail) return fail("duplicate key");
    return value;
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) { return parse_strict<nlohmann::json>(text); }

Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text) {
  return parse_strict<nlohmann::ordered_json>(text);
}

Result<nlohmann::json> parse_json_marking_repeats(std::string_view text) {
  return parse_strict<nlohmann::json>(text, Repeats::mark);
}

bool holds_repeated_key(const nlohmann::json& value) {
  if (value.is_binary()) return true;
  if (!value.is_structured()) return false;
  for (const auto& inner : value) {
    if (holds_repeated_key(inner)) return true;
  }
  return false;
}

}  // namespace zelvik
