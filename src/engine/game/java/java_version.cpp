#include "engine/game/java/java_version.hpp"

#include "base/split.hpp"
#include "base/text.hpp"

namespace zelvik {

std::optional<uint32_t> parse_java_major(std::string_view line) {
  const size_t open = line.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view version = line.substr(open + 1);
  version = version.substr(0, version.find('"'));
  const auto pieces = split_at_any(version, "._-+");
  const auto first = parse_decimal_u32(pieces[0]);
  if (!first) return std::nullopt;
  if (*first != 1) return first;
  if (pieces.size() < 2) return std::nullopt;
  return parse_decimal_u32(pieces[1]);
}

std::optional<std::string> find_version_line(std::string_view text) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = trim_unicode(line);
    if (parse_java_major(line)) return std::string(line);
  }
  return std::nullopt;
}

std::string leading_digits(std::string_view text) {
  size_t count = 0;
  while (count < text.size() && text[count] >= '0' && text[count] <= '9') ++count;
  return std::string(text.substr(0, count));
}

}  // namespace zelvik
