/*
 * Reads UTF-8 through a single decoder, next_utf8_char. Validation, trimming and
 * for_each_utf8_char call it directly; counting, cutting, lossy copying and case folding go
 * through for_each_utf8_char, so they agree on where an ill-formed sequence ends. Character sets,
 * lower-casing and folding beyond ASCII come from the platform layer. Functions that return a view
 * point into the caller's text, which must outlive the result.
 */
#include "base/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include "platform/unicode_text.hpp"

namespace zelvik {

namespace {

bool is_white_space(int32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

// The caller must make sure that `i` is below the size, since the lead byte is read unchecked.
int32_t next_utf8_char(std::string_view bytes, size_t& i) {
  const auto lead = static_cast<uint8_t>(bytes[i++]);
  if (lead < 0x80) return lead;
  size_t needed = 0;
  int32_t c = 0;
  // Bounds for the second byte only; some lead bytes narrow them below.
  uint8_t low = 0x80;
  uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Continuation bytes, C0, C1 and F5 to FF cannot start a character.
    return -1;
  }
  for (; needed > 0; --needed) {
    if (i >= bytes.size()) return -1;
    const auto next = static_cast<uint8_t>(bytes[i]);
    // `i` stays on the offending byte, so it is read again as a possible lead: E2 82 41 gives -1
    // for the first two bytes, then "A".
    if (next < low || next > high) return -1;
    c = (c << 6) | (next & 0x3F);
    ++i;
    low = 0x80;
    high = 0xBF;
  }
  return c;
}

std::string decode_charset(std::string_view bytes, const char* charset) {
  // An unknown character set gives an empty text, the same as empty input; is_known_charset tells
  // them apart.
  return platform::decode_charset(bytes, charset).value_or(std::string());
}

bool is_valid_utf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    if (next_utf8_char(bytes, i) < 0) return false;
  }
  return true;
}

void for_each_utf8_char(std::string_view bytes, const std::function<void(int32_t, std::string_view)>& visit) {
  size_t i = 0;
  while (i < bytes.size()) {
    const size_t start = i;
    const int32_t c = next_utf8_char(bytes, i);
    visit(c, bytes.substr(start, i - start));
  }
}

// Does not check the value: a surrogate comes out in three bytes, which path_utf8 on Windows
// relies on. Example: U+20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_utf8_char(bytes, [&](int32_t c, std::string_view spelling) {
    out += c < 0 ? std::string_view("\xEF\xBF\xBD") : spelling;
  });
  return out;
}

size_t count_utf8_chars(std::string_view text) {
  size_t count = 0;
  for_each_utf8_char(text, [&](int32_t, std::string_view) { ++count; });
  return count;
}

std::string_view first_utf8_chars(std::string_view text, size_t limit) {
  size_t count = 0;
  size_t end = 0;
  for_each_utf8_char(text, [&](int32_t, std::string_view spelling) {
    // The walk goes on to the end of the text, but `end` stops moving once `limit` characters are
    // counted.
    if (count++ < limit) end = static_cast<size_t>(spelling.data() - text.data()) + spelling.size();
  });
  return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = text.size();
  size_t end = 0;
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    // An ill-formed sequence decodes to -1, which is not white space, so it is kept at the ends.
    if (!is_white_space(next_utf8_char(text, i))) {
      begin = std::min(begin, start);
      end = i;
    }
  }
  // With nothing but white space `begin` never drops below the size and `end` stays 0, which gives
  // an empty view.
  return begin < end ? text.substr(begin, end - begin) : text.substr(0, 0);
}

std::string unicode_lower(std::string_view text) { return platform::lower_case(text); }

bool is_letter_or_number(int32_t c) { return c >= 0 && platform::is_letter_or_number(static_cast<char32_t>(c)); }

namespace {

// The text folded character by character, with the byte offset in the
// original of every character that starts at a folded offset (npos inside a
// character's folding); the end maps to the end.
struct FoldedText {
  std::string text;
  std::vector<size_t> origin;
};

// Example: "aßb" folds to "assb" with origins 0, 1, npos, 3, 4, because "ß" takes two bytes in the
// original and folds to two letters.
FoldedText fold_by_character(std::string_view text) {
  FoldedText folded;
  folded.text.reserve(text.size());
  folded.origin.reserve(text.size() + 1);
  size_t at = 0;
  for_each_utf8_char(text, [&](int32_t code_point, std::string_view spelling) {
    if (code_point >= 0 && code_point < 0x80) {
      const char c = static_cast<char>(code_point);
      folded.text += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    } else if (code_point < 0) {
      // Ill-formed bytes are copied unfolded, so they match only the same bytes.
      folded.text.append(spelling);
    } else {
      folded.text += platform::fold_case(static_cast<char32_t>(code_point));
    }
    folded.origin.push_back(at);
    // Fills the rest of this character's folding with npos and keeps `origin` as long as the
    // folded text.
    folded.origin.resize(folded.text.size(), std::string::npos);
    at += spelling.size();
  });
  // The extra entry lets find_any_case look up the end of a match that reaches the end of the
  // text.
  folded.origin.push_back(text.size());
  return folded;
}

}  // namespace

std::vector<std::pair<size_t, size_t>> find_any_case(std::string_view text, std::string_view needle) {
  std::vector<std::pair<size_t, size_t>> ranges;
  if (needle.empty()) return ranges;
  const FoldedText folded = fold_by_character(text);
  const std::string folded_needle = fold_by_character(needle).text;
  size_t from = 0;
  size_t at = 0;
  while ((at = folded.text.find(folded_needle, from)) != std::string::npos) {
    const size_t end = at + folded_needle.size();
    // A match that starts or ends inside one character's folding is no match.
    if (folded.origin[at] == std::string::npos || folded.origin[end] == std::string::npos) {
      // Moves one byte only, since a proper match may overlap the rejected one. Searching "s" in
      // "ß" rejects both halves of "ss" and finds nothing.
      from = at + 1;
      continue;
    }
    ranges.emplace_back(folded.origin[at], folded.origin[end]);
    from = end;
  }
  return ranges;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_known_charset(std::string_view charset) {
  // Empty input leaves only the name to decide whether decoding succeeds.
  return platform::decode_charset({}, charset).has_value();
}

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first non-digit, so "12a" fails the end check; 4294967296 fails with a
  // range error. Leading zeros are accepted.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zelvik
