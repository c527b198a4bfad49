#include "engine/core/json/strict_json.hpp"

#include <set>
#include <string>
#include <vector>

namespace zelvik {

namespace {

template <class Json>
Result<Json> parse_strict(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto callback = [&](int, typename Json::parse_event_t event, Json& parsed) {
    using E = typename Json::parse_event_t;
    if (event == E::object_start) {
      open_objects.emplace_back();
    } else if (event == E::object_end) {
      if (!open_objects.empty()) open_objects.pop_back();
    } else if (event == E::key && !open_objects.empty()) {
      if (!open_objects.back().insert(parsed.template get<std::string>()).second) duplicate = true;
    }
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (duplicate) return fail("duplicate key");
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

}  // namespace zelvik
