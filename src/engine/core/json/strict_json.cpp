#include "engine/core/json/strict_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zelvik {

std::string json_pointer_segment(std::string_view key) {
  std::string out = "/";
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// Thrown from the parser's callback to stop at the first level too deep,
// before the rest of the text is read.
struct TooDeep {};

// What becomes of an object that names a key twice: `bounded` keeps the last
// value as nlohmann does (and lets a byte-order mark pass); the others refuse
// the mark, and fail, mark such an object, or note the repeat.
enum class Repeats { bounded, fail, mark, note };

// Follows the parser's events to note every member name an object repeats,
// with the JSON pointer of that object; in mark mode such an object is
// replaced by a marker as it closes.
template <class Json>
class RepeatTracker {
 public:
  explicit RepeatTracker(Repeats repeats) : repeats_(repeats) {}

  bool operator()(int depth, typename Json::parse_event_t event, Json& parsed) {
    using E = typename Json::parse_event_t;
    // `depth` counts the containers around this one.
    if ((event == E::object_start || event == E::array_start) && depth >= kJsonMaxDepth) throw TooDeep{};
    if (repeats_ == Repeats::bounded) return true;
    switch (event) {
      case E::object_start:
      case E::array_start:
        open(event == E::array_start);
        break;
      case E::object_end:
      case E::array_end:
        if (!frames_.empty()) {
          if (frames_.back().repeated && repeats_ == Repeats::mark) parsed = Json::binary({});
          frames_.pop_back();
        }
        break;
      case E::key:
        if (!frames_.empty()) {
          auto& frame = frames_.back();
          frame.key = parsed.template get<std::string>();
          if (!frame.keys.insert(frame.key).second) {
            frame.repeated = true;
            found_.push_back({frame.pointer, frame.key});
          }
        }
        break;
      case E::value:
        if (!frames_.empty() && frames_.back().array) ++frames_.back().next_index;
        break;
    }
    return true;
  }

  std::vector<JsonDuplicate>& found() { return found_; }

 private:
  struct Frame {
    bool array = false;
    bool repeated = false;
    size_t next_index = 0;
    std::string key = {};
    std::set<std::string> keys = {};
    std::string pointer = {};
  };

  void open(bool array) {
    Frame frame{.array = array};
    if (!frames_.empty()) {
      auto& parent = frames_.back();
      const std::string segment = parent.array ? "/" + std::to_string(parent.next_index++) : json_pointer_segment(parent.key);
      frame.pointer = parent.pointer + segment;
    }
    frames_.push_back(std::move(frame));
  }

  Repeats repeats_;
  std::vector<Frame> frames_;
  std::vector<JsonDuplicate> found_;
};

template <class Json>
Result<std::pair<Json, std::vector<JsonDuplicate>>> parse_tracked(std::string_view text, Repeats repeats) {
  if (repeats != Repeats::bounded && text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  // nlohmann stops reading at a NUL byte as at the end of the text, so
  // whatever follows one would pass unseen; JSON text never holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte");
  RepeatTracker<Json> tracker(repeats);
  try {
    Json value = Json::parse(text.begin(), text.end(), std::ref(tracker));
    if (!tracker.found().empty() && repeats == Repeats::fail) return fail("duplicate key");
    return std::pair{std::move(value), std::move(tracker.found())};
  } catch (const TooDeep&) {
    return fail(fmt::format("nested deeper than {} levels", kJsonMaxDepth));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }
}

template <class Json>
Result<Json> parse_strict(std::string_view text, Repeats repeats = Repeats::fail) {
  auto parsed = parse_tracked<Json>(text, repeats);
  if (!parsed) return fail(parsed.error());
  return std::move(parsed->first);
}

}  // namespace

Result<nlohmann::json> parse_json_bounded(std::string_view text) {
  return parse_strict<nlohmann::json>(text, Repeats::bounded);
}

Result<nlohmann::json> parse_json_strict(std::string_view text) { return parse_strict<nlohmann::json>(text); }

Result<nlohmann::ordered_json> parse_ordered_json_strict(std::string_view text) {
  return parse_strict<nlohmann::ordered_json>(text);
}

Result<nlohmann::json> parse_json_marking_repeats(std::string_view text) {
  return parse_strict<nlohmann::json>(text, Repeats::mark);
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

bool NotedJson::repeats(std::string_view pointer, std::string_view key) const {
  return std::ranges::any_of(duplicates, [&](const JsonDuplicate& duplicate) {
    return duplicate.pointer == pointer && duplicate.key == key;
  });
}

Result<NotedJson> parse_json_noting_duplicates(std::string_view text) {
  auto parsed = parse_tracked<nlohmann::json>(text, Repeats::note);
  if (!parsed) return fail(parsed.error());
  return NotedJson{std::move(parsed->first), std::move(parsed->second)};
}

}  // namespace zelvik
