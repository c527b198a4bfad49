#include "engine/game/launch/log4j_lines.hpp"

namespace zelvik {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

}  // namespace

std::string xml_attribute(std::string_view text, std::string_view name) {
  const std::string opening = std::string(name) + "=\"";
  const auto at = text.find(opening);
  if (at == std::string_view::npos) return {};
  const auto start = at + opening.size();
  const auto end = text.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(text.substr(start, end - start));
}

std::vector<std::string> prefixed_lines(std::string_view text, std::string_view prefix) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    auto line = text.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(lines.empty() ? std::string(prefix) + std::string(line) : std::string(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Log4jCondenser::message_lines() {
  auto lines = prefixed_lines(message_, prefix_);
  message_.clear();
  return lines;
}

std::vector<std::string> Log4jCondenser::feed(std::string_view text) {
  if (inside_message_) {
    const auto close = text.find(kCdataClose);
    if (close == std::string_view::npos) {
      message_.append(text);
      message_ += '\n';
      return {};
    }
    message_.append(text.substr(0, close));
    inside_message_ = false;
    return message_lines();
  }
  auto stripped = text;
  while (!stripped.empty() &&
         (stripped.front() == ' ' || stripped.front() == '\t' || stripped.front() == '\r' ||
          stripped.front() == '\n' || stripped.front() == '\v' || stripped.front() == '\f')) {
    stripped.remove_prefix(1);
  }
  if (!stripped.starts_with("<log4j:") && !stripped.starts_with("</log4j:")) return {std::string(text)};
  if (stripped.starts_with("<log4j:Event")) {
    const auto thread = xml_attribute(text, "thread");
    const auto level = xml_attribute(text, "level");
    if (!thread.empty() && !level.empty()) {
      prefix_ = "[" + thread + "/" + level + "]: ";
    } else if (!thread.empty() || !level.empty()) {
      prefix_ = "[" + thread + level + "]: ";
    } else {
      prefix_.clear();
    }
  }
  const auto open = text.find(kCdataOpen);
  if (open == std::string_view::npos) return {};
  const auto rest = text.substr(open + kCdataOpen.size());
  const auto close = rest.find(kCdataClose);
  if (close == std::string_view::npos) {
    message_.append(rest);
    message_ += '\n';
    inside_message_ = true;
    return {};
  }
  message_.append(rest.substr(0, close));
  return message_lines();
}

}  // namespace zelvik
