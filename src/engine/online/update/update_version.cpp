/*
 * Parses launcher versions and orders them to tell whether one is newer. Comparison parses both
 * texts first, then looks at the numbers, and at the labels only when the numbers are equal.
 */
#include "engine/online/update/update_version.hpp"

#include <charconv>

#include "base/text.hpp"

namespace zelvik {

std::optional<VersionValue> parse_version(std::string_view text) {
  text = trim_unicode(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  // Build information is cut before the dash is looked for, so "1.0+a-b" has no label.
  text = text.substr(0, text.find('+'));

  VersionValue value;
  std::string_view core = text;
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    const auto label = text.substr(dash + 1);
    if (label.empty()) return std::nullopt;
    value.label = std::string(label);
  }

  size_t count = 0;
  size_t start = 0;
  while (true) {
    const auto dot = core.find('.', start);
    const auto part = core.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A fifth part is refused before it could be stored past the array; an empty part refuses
    // "1..2", "1." and the empty text.
    if (count == value.numbers.size() || part.empty()) return std::nullopt;
    uint64_t number = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), number);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    value.numbers[count++] = number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return value;
}

bool compare_versions(std::string_view a, std::string_view b) {
  const auto left = parse_version(a);
  const auto right = parse_version(b);
  if (!left || !right) return false;
  if (left->numbers != right->numbers) return left->numbers > right->numbers;
  if (!left->label) return right->label.has_value();
  if (!right->label) return false;
  // Bytes are compared, not numbers: "rc9" is newer than "rc10" because '9' is greater than '1'.
  return *left->label > *right->label;
}

}  // namespace zelvik
