/*
 * Condenses the game's XML log events into readable lines, one input line at a time. While no
 * message is open, feed passes a line to condense; otherwise it collects the line until the CDATA
 * close, an event tag or a size limit. An event's opening tag sets prefix_, which stays in force
 * for messages on the same or later lines. Each message leaves through message_lines, which also
 * resets the open state, so the caller has to call finish after the last line.
 */
#include "engine/game/launch/log4j_lines.hpp"

namespace zelvik {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

std::string_view without_leading_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n' || text.front() == '\v' || text.front() == '\f')) {
    text.remove_prefix(1);
  }
  return text;
}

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
    // A CR goes only together with its LF; a last piece without LF keeps it. With prefix "P: ",
    // "a\r\nb" gives "P: a" and "b".
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(lines.empty() ? std::string(prefix) + std::string(line) : std::string(line));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> Log4jCondenser::message_lines() {
  // An empty message gives no lines at all, so not even the prefix is written.
  auto lines = prefixed_lines(message_, prefix_);
  message_.clear();
  message_line_count_ = 0;
  inside_message_ = false;
  return lines;
}

void Log4jCondenser::open_message(std::string_view first_line) {
  message_.append(first_line);
  message_ += '\n';
  message_line_count_ = 1;
  inside_message_ = true;
}

std::vector<std::string> Log4jCondenser::feed(std::string_view text) {
  if (!inside_message_) return condense(text);
  const auto stripped = without_leading_space(text);
  // Tested before the CDATA close, so an event tag ends the open message even when its own line
  // contains "]]>".
  if (stripped.starts_with("<log4j:Event") || stripped.starts_with("</log4j:Event")) {
    // The open message can no longer close: it goes out as it stands, and
    // the line is read as the event tag it is.
    auto lines = message_lines();
    for (auto& line : condense(text)) lines.push_back(std::move(line));
    return lines;
  }
  const auto close = text.find(kCdataClose);
  if (close != std::string_view::npos) {
    // Text behind the close on this line is dropped.
    message_.append(text.substr(0, close));
    return message_lines();
  }
  message_.append(text);
  message_ += '\n';
  ++message_line_count_;
  // Checked after appending, so the line that reaches a limit still belongs to the message; the
  // following ones go through condense again.
  if (message_line_count_ >= kOpenMessageLineLimit || message_.size() >= kOpenMessageByteLimit) {
    return message_lines();
  }
  return {};
}

std::vector<std::string> Log4jCondenser::finish() {
  if (!inside_message_) return {};
  return message_lines();
}

std::vector<std::string> Log4jCondenser::condense(std::string_view text) {
  const auto stripped = without_leading_space(text);
  if (!stripped.starts_with("<log4j:") && !stripped.starts_with("</log4j:")) return {std::string(text)};
  if (stripped.starts_with("<log4j:Event")) {
    const auto thread = xml_attribute(text, "thread");
    const auto level = xml_attribute(text, "level");
    if (!thread.empty() && !level.empty()) {
      prefix_ = "[" + thread + "/" + level + "]: ";
    } else if (!thread.empty() || !level.empty()) {
      // One of the two is empty here, so joining them yields the present one, as in "[main]: ".
      prefix_ = "[" + thread + level + "]: ";
    } else {
      prefix_.clear();
    }
  }
  const auto open = text.find(kCdataOpen);
  // A log4j tag without CDATA writes nothing; an event tag has still updated prefix_.
  if (open == std::string_view::npos) return {};
  const auto rest = text.substr(open + kCdataOpen.size());
  const auto close = rest.find(kCdataClose);
  if (close == std::string_view::npos) {
    open_message(rest);
    return {};
  }
  message_.append(rest.substr(0, close));
  return message_lines();
}

}  // namespace zelvik
