#include "engine/game/crash/log_scrub.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "engine/game/crash/stack_trace.hpp"

namespace zelvik {
namespace {

constexpr std::string_view kHidden = "<hidden>";

// Left to right; a replacement is not looked at again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t found = text.find(from);
  if (found == std::string::npos) return;
  std::string replaced;
  size_t at = 0;
  for (; found != std::string::npos; found = text.find(from, at)) {
    replaced.append(text, at, found - at).append(to);
    at = found + from.size();
  }
  replaced.append(text, at);
  text = std::move(replaced);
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

// The length of a quote at `at`: 1 for " or ', 2 for an escaped one (\" or
// \', as a JSON text inside a string or a shell line writes it), else 0.
size_t quote_length(std::string_view text, size_t at) {
  if (at < text.size() && (text[at] == '"' || text[at] == '\'')) return 1;
  if (at + 1 < text.size() && text[at] == '\\' && (text[at + 1] == '"' || text[at + 1] == '\'')) return 2;
  return 0;
}

size_t skip_blanks(std::string_view text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The next place of `key` (lower case) from `from` on, in any letter case.
size_t find_any_case_ascii(std::string_view text, std::string_view key, size_t from) {
  for (size_t at = from; at + key.size() <= text.size(); ++at) {
    size_t i = 0;
    while (i < key.size() && ascii_lower(text[at + i]) == key[i]) ++i;
    if (i == key.size()) return at;
  }
  return std::string_view::npos;
}

// After each token key ("--accessToken", "accessToken", "access_token", in
// any letter case; a longer word that begins so is none), the value becomes
// "<hidden>": a quote that closes the key itself (["--accessToken", "…"],
// {"accessToken": "…"}) and a run of separators are passed over; a value that
// opens with a quote, plain or escaped, is masked up to its closing quote (or
// the line's end), any other up to the first stop. When the key ends its
// line, the value is the first word of the next line that is not blank (an
// argument list printed one a line), after the prefix the key's own line has
// ("arg=", a log line's head), unless that word is the next "--" option.
void mask_token_keys(std::string& text) {
  static constexpr std::string_view kSeparators = "\t ,=:";
  static constexpr std::string_view kStops = "\n\r\t \"'&)]},\\";
  for (std::string_view key : {"accesstoken", "access_token"}) {
    size_t at = 0;
    while ((at = find_any_case_ascii(text, key, at)) != std::string::npos) {
      size_t start = at + key.size();
      if (start < text.size() && word_char(text[start])) {
        at = start;
        continue;
      }
      if (at >= 2 && text.compare(at - 2, 2, "--") == 0) at -= 2;
      // The key written as a quoted item of a list or an object's member.
      if (const size_t quote = quote_length(text, start);
          quote > 0 && at >= quote && text.compare(at - quote, quote, text, start, quote) == 0) {
        start += quote;
      }
      while (start < text.size() && kSeparators.find(text[start]) != std::string_view::npos) ++start;
      if (size_t next = next_line_start(text, start); next != std::string::npos) {
        for (size_t after; (after = next_line_start(text, skip_blanks(text, next))) != std::string::npos;) {
          next = after;
        }
        const size_t line = at == 0 ? 0 : text.rfind('\n', at - 1) + 1;  // npos + 1 is 0
        const auto prefix = std::string_view(text).substr(line, at - line);
        const size_t value = skip_blanks(
            text, std::string_view(text).substr(next).starts_with(prefix) ? next + prefix.size() : next);
        if (text.compare(value, 2, "--") != 0) start = value;
      }
      size_t end = start;
      if (const size_t quote = quote_length(text, start); quote > 0) {
        const std::string mark = text.substr(start, quote);
        start += quote;
        end = start;
        while (end < text.size() && text.compare(end, quote, mark) != 0 && text[end] != '\n' &&
               text[end] != '\r') {
          ++end;
        }
      } else {
        while (end < text.size() && kStops.find(text[end]) == std::string_view::npos) ++end;
      }
      if (end > start) {
        text.replace(start, end - start, kHidden);
        end = start + kHidden.size();
      }
      at = end;
    }
  }
}

// After `key` the value runs to the first of `stops`; a non-empty value
// becomes "<hidden>".
void mask_after_key(std::string& text, std::string_view key, std::string_view stops) {
  size_t at = 0;
  while ((at = text.find(key, at)) != std::string::npos) {
    const size_t start = at + key.size();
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
  mask_after_key(text, "token:", kStops);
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
  mask_token_keys(result);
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
