/*
 * Cuts log text into lines and sorts them into quiet records, stack frames, exception lines and
 * causes. The line and trim functions return views into the caller's text, which must outlive the
 * results. No state is kept between calls; log_level_lines builds on log_lines, and the frame,
 * exception and cause checks look at the line after trim_ascii.
 */
#include "engine/game/crash/stack_trace.hpp"

#include <array>

#include "base/text.hpp"

namespace zelvik {
namespace {

constexpr std::string_view kSpace = " \t\r\n\v\f";

bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
  for (auto needle : needles) {
    if (text.find(needle) != std::string_view::npos) return true;
  }
  return false;
}

bool is_word_char(unsigned char c) {
  // Bytes of multi-byte characters count as letters so a name is never cut
  // inside a character.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '.' ||
         c == '_' || c >= 0x80;
}

std::string_view left_trimmed(std::string_view text) {
  const auto start = text.find_first_not_of(kSpace);
  return start == std::string_view::npos ? std::string_view{} : text.substr(start);
}

}  // namespace

std::string_view trim_ascii(std::string_view text) {
  const auto start = text.find_first_not_of(kSpace);
  if (start == std::string_view::npos) return {};
  // This search always succeeds, since a character outside kSpace was found above: "  ab " gives
  // start 2, end 3 and length 2.
  const auto end = text.find_last_not_of(kSpace);
  return text.substr(start, end - start + 1);
}

std::vector<std::string_view> log_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const auto feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    auto line = text.substr(start, feed - start);
    // Just one CR is dropped, and only before an LF: "a\r\nb\r" gives "a" and "b\r".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

std::vector<std::pair<std::string_view, bool>> log_level_lines(std::string_view log) {
  std::vector<std::pair<std::string_view, bool>> tagged;
  bool quiet = false;
  for (auto line : log_lines(log)) {
    const auto stripped = left_trimmed(line);
    // The lower-case copy lives for one pass and serves matching only; the result holds the
    // original line.
    const std::string lower = ascii_lower(stripped);
    const std::string_view view = lower;
    if (view.starts_with("---- ") || view.starts_with("-- ") || view.starts_with("description:") ||
        view.starts_with("exception in thread") || view.starts_with("# a fatal error")) {
      quiet = false;
    } else if (stripped.starts_with("[")) {
      // Only the first 160 bytes are searched, so a level tag quoted later in a long message can't
      // switch the state. Quiet tags are tested first and win when both kinds appear; a bracketed
      // line with neither keeps the state.
      const auto head = view.substr(0, 160);
      if (contains_any(head, {"/warn]", "/info]", "/debug]", "/trace]", "[warn]", "[info]", "[debug]"})) {
        quiet = true;
      } else if (contains_any(head, {"/error]", "/fatal]", "[error]", "[fatal]", "[severe]", "/severe]"})) {
        quiet = false;
      }
    }
    tagged.emplace_back(line, quiet);
  }
  return tagged;
}

bool is_stack_frame_line(std::string_view line) { return trim_ascii(line).starts_with("at "); }

bool is_exception_line(std::string_view line) {
  const auto trimmed = trim_ascii(line);
  if (trimmed.empty() || trimmed.starts_with("at ")) return false;
  size_t start = 0;
  while (start <= trimmed.size()) {
    auto end = trimmed.find_first_of(" \t\r\n\v\f(:[", start);
    if (end == std::string_view::npos) end = trimmed.size();
    auto word = trimmed.substr(start, end - start);
    while (!word.empty() && !is_word_char(static_cast<unsigned char>(word.front()))) word.remove_prefix(1);
    while (!word.empty() && !is_word_char(static_cast<unsigned char>(word.back()))) word.remove_suffix(1);
    // The dot requirement rejects a bare "IOException", while "Caused by: java.io.IOException: x"
    // passes on its third non-empty word.
    if (!word.empty() && word.front() != '.' && word.find('.') != std::string_view::npos &&
        (word.ends_with("Exception") || word.ends_with("Error") || word.ends_with("Throwable"))) {
      return true;
    }
    // At the last word end equals the size, so this steps past it and ends the loop.
    start = end + 1;
  }
  return false;
}

std::optional<std::string_view> root_cause_line(const std::vector<std::string_view>& lines,
                                                std::optional<size_t> index) {
  // The line at the index is itself skipped; an index at or past the last line gives no cause.
  size_t at = index ? *index + 1 : 0;
  std::optional<std::string_view> cause;
  for (; at < lines.size(); ++at) {
    const auto trimmed = trim_ascii(lines[at]);
    if (trimmed.empty() || trimmed.starts_with("at ") || trimmed.starts_with("... ") ||
        trimmed.starts_with("Suppressed:")) {
      continue;
    }
    if (trimmed.starts_with("Caused by:")) {
      // Later causes overwrite earlier ones, so "Caused by: A", a frame, "Caused by: B" answers B.
      // The first line of another kind ends the chain.
      cause = lines[at];
      continue;
    }
    break;
  }
  return cause;
}

}  // namespace zelvik
