#include "engine/core/json/strict_json.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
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

// What becomes of an object that names a key twice: `bounded` keeps the last
// value as nlohmann does (and lets a byte-order mark pass); the others refuse
// the mark, and fail, mark such an object, or note the repeat.
enum class Repeats { bounded, fail, mark, note };

// Builds the value from the parser's events, as nlohmann's own DOM builder
// does, while it bounds the nesting and notes every member name an object
// repeats (with the JSON pointer of that object); in mark mode such an object
// is replaced by a marker as it closes. nlohmann's callback parser would do
// the same but copies every value it reports, which made reading a large
// document (an asset index) ten times slower than the plain parse.
template <class Json>
class BoundedBuilder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  BoundedBuilder(Json& root, Repeats repeats) : root_(root), repeats_(repeats) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& name) {
    Frame& frame = frames_.back();
    if (repeats_ != Repeats::bounded && has_member(frame, name)) {
      frame.repeated = true;
      found_.push_back({pointer(), name});
    }
    if constexpr (kOrdered) {
      if (repeats_ != Repeats::bounded) frame.keys.insert(name);
    }
    frame.key = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::optional<std::string>& error() const { return error_; }
  std::vector<JsonDuplicate>& found() { return found_; }

 private:
  // ordered_json looks a member up by walking all of them; a set keeps the
  // check of a large object linear.
  static constexpr bool kOrdered = !std::is_same_v<Json, nlohmann::json>;

  struct Frame {
    Json* value;
    string_t key = {};  // the member being read, in an object
    bool repeated = false;
    std::set<string_t> keys = {};  // ordered_json only
  };

  bool has_member(const Frame& frame, const string_t& name) const {
    if constexpr (kOrdered) {
      return frame.keys.contains(name);
    } else {
      return frame.value->contains(name);
    }
  }

  // Where the next value goes: the root, the end of an array or the member
  // named last.
  template <class Value>
  Json* put(Value&& value) {
    if (frames_.empty()) {
      root_ = Json(std::forward<Value>(value));
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.value->is_array()) {
      frame.value->emplace_back(std::forward<Value>(value));
      return &frame.value->back();
    }
    Json& member = (*frame.value)[frame.key];
    member = Json(std::forward<Value>(value));
    return &member;
  }

  bool open(typename Json::value_t kind) {
    // The containers around this one.
    if (frames_.size() >= static_cast<size_t>(kJsonMaxDepth)) {
      error_ = fmt::format("nested deeper than {} levels", kJsonMaxDepth);
      return false;
    }
    frames_.push_back(Frame{.value = put(Json(kind))});
    return true;
  }

  bool close() {
    if (frames_.back().repeated && repeats_ == Repeats::mark) *frames_.back().value = Json::binary({});
    frames_.pop_back();
    return true;
  }

  // The JSON pointer of the innermost open object.
  std::string pointer() const {
    std::string text;
    for (size_t i = 0; i + 1 < frames_.size(); ++i) {
      const Frame& parent = frames_[i];
      text += parent.value->is_array() ? "/" + std::to_string(parent.value->size() - 1)
                                       : json_pointer_segment(parent.key);
    }
    return text;
  }

  Json& root_;
  Repeats repeats_;
  std::vector<Frame> frames_;
  std::vector<JsonDuplicate> found_;
  std::optional<std::string> error_;
};

template <class Json>
Result<std::pair<Json, std::vector<JsonDuplicate>>> parse_tracked(std::string_view text, Repeats repeats) {
  if (repeats != Repeats::bounded && text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark");
  // nlohmann stops reading at a NUL byte as at the end of the text, so
  // whatever follows one would pass unseen; JSON text never holds a raw NUL.
  if (text.find('\0') != std::string_view::npos) return fail("NUL byte");
  Json value;
  BoundedBuilder<Json> builder(value, repeats);
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
    return fail(builder.error().value_or("unreadable JSON"));
  }
  if (!builder.found().empty() && repeats == Repeats::fail) return fail("duplicate key");
  return std::pair{std::move(value), std::move(builder.found())};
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
