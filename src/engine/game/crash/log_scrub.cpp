#include "engine/game/crash/log_scrub.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text.hpp"
#include "engine/game/crash/stack_trace.hpp"

namespace zelvik {
namespace {

constexpr std::string_view kHidden = "<hidden>";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

void mask_home(std::string& text, const std::optional<std::string>& home) {
  if (!home) return;
  std::string base = *home;
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  if (base.size() < 2) return;
  std::string slashes = base;
  std::replace(slashes.begin(), slashes.end(), '\\', '/');
  std::string backslashes = base;
  std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
  const std::array<std::string, 3> variants{base, slashes, backslashes};
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i > 0 && variants[i] == variants[i - 1]) continue;
    replace_all(text, variants[i], "~");
  }
}

// Where the line after a line break at `at` starts ("\n" or "\r\n"), or npos.
size_t next_line_start(std::string_view text, size_t at) {
  if (at < text.size() && text[at] == '\r') ++at;
  return at < text.size() && text[at] == '\n' ? at + 1 : std::string::npos;
}

// After each `key`, the value runs to the first of `stops`; a non-empty value
// becomes "<hidden>". With `separators`, a run of them after the key is kept,
// and a value that opens with a quote is masked up to its closing quote.
void mask_after_key(std::string& text, std::string_view key, std::string_view stops,
                    std::string_view separators = {}) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    size_t start = at + key.size();
    if (!separators.empty()) {
      // The key written as a quoted item of a list (["--accessToken", "…"]):
      // its own closing quote comes first and opens no value.
      if (at > 0 && start < text.size() && (text[start] == '"' || text[start] == '\'') &&
          text[at - 1] == text[start]) {
        ++start;
      }
      while (start < text.size() && separators.find(text[start]) != std::string_view::npos) ++start;
      // The key ends its line: the value is the next line's first word (an
      // argument list printed one a line), after the prefix the key's own line
      // has ("arg=", a log line's head), unless that word is the next option.
      if (const size_t next = next_line_start(text, start); next != std::string::npos) {
        const size_t line = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
        const auto prefix = std::string_view(text).substr(line, at - line);
        size_t value = std::string_view(text).substr(next).starts_with(prefix) ? next + prefix.size() : next;
        while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
        if (text.compare(value, 2, "--") != 0) start = value;
      }
      if (start < text.size() && (text[start] == '"' || text[start] == '\'')) {
        // A quoted value: everything up to the closing quote (or the line's end).
        const char quote = text[start];
        ++start;
        size_t end = start;
        while (end < text.size() && text[end] != quote && text[end] != '\n' && text[end] != '\r') ++end;
        if (end > start) text.replace(start, end - start, kHidden);
        at = start + (end > start ? kHidden.size() : 0);
        continue;
      }
    }
    size_t end = start;
    while (end < text.size() && stops.find(text[end]) == std::string_view::npos) ++end;
    if (end > start) {
      text.replace(start, end - start, kHidden);
      end = start + kHidden.size();
    }
    at = end;
  }
}

void mask_key_tokens(std::string& text) {
  static constexpr std::string_view kStops{"\n\"& ')],", 8};
  for (auto key : {"token:", "accessToken=", "access_token="}) mask_after_key(text, key, kStops);
}

void mask_profile_names(std::string& text) {
  static constexpr std::string_view kStops = "\n'/\")\\,]";
  for (std::string_view marker : {"profiles/", "profiles\\"}) {
    size_t at = 0;
    while ((at = text.find(marker, at)) != std::string::npos) {
      const size_t start = at + marker.size();
      size_t end = start;
      while (end < text.size() && kStops.find(text[end]) == std::string_view::npos) ++end;
      text.replace(start, end - start, "<build>");
      at = start + 7;
    }
  }
}

void mask_player_name(std::string& text, std::string_view player_name) {
  const auto name = trim_unicode(player_name);
  if (count_utf8_chars(name) < 3) return;
  std::string result;
  size_t copied = 0;
  for (const auto& [first, end] : find_any_case(text, name)) {
    result.append(text, copied, first - copied);
    result += "<nick>";
    copied = end;
  }
  result.append(text, copied);
  text = std::move(result);
}

std::string fold_and_cut(std::string_view text, size_t limit) {
  std::string folded;
  size_t start = 0;
  while (start < text.size()) {
    const auto word_start = text.find_first_not_of(" \t\r\n\v\f", start);
    if (word_start == std::string_view::npos) break;
    auto word_end = text.find_first_of(" \t\r\n\v\f", word_start);
    if (word_end == std::string_view::npos) word_end = text.size();
    if (!folded.empty()) folded += ' ';
    folded.append(text.substr(word_start, word_end - word_start));
    start = word_end;
  }
  return std::string(first_utf8_chars(folded, limit));
}

}  // namespace

std::string scrub_secrets(std::string_view text, const std::optional<std::string>& home) {
  std::string result(text);
  mask_home(result, home);
  mask_after_key(result, "--accessToken", std::string_view("\n\r \"',]", 7), std::string_view("\t ,=:", 5));
  mask_key_tokens(result);
  return result;
}

std::string hide_token_value(std::string text, std::string_view token) {
  if (token.size() >= kMinHiddenTokenLength) replace_all(text, token, kHidden);
  return text;
}

std::string scrub_log_text(std::string_view text, const std::optional<std::string>& home,
                           std::string_view player_name) {
  std::string result = scrub_secrets(text, home);
  mask_profile_names(result);
  mask_player_name(result, player_name);
  return result;
}

std::string scrub_crash_text(std::string_view text, const std::optional<std::string>& home,
                             std::string_view player_name) {
  return fold_and_cut(scrub_log_text(text, home, player_name), 300);
}

}  // namespace zelvik
