#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <charconv>
#include <cstdint>
#include <system_error>

namespace zelvik {

namespace {

bool is_white_space(UChar32 c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string decode_charset(std::string_view bytes, const char* charset) {
  const icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), charset);
  std::string text;
  decoded.toUTF8String(text);
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

void for_each_utf8_char(std::string_view bytes, const std::function<void(int32_t, std::string_view)>& visit) {
  const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
  int32_t i = 0;
  const auto length = static_cast<int32_t>(bytes.size());
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    visit(c < 0 ? -1 : c, bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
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
    if (count++ < limit) end = static_cast<size_t>(spelling.data() - text.data()) + spelling.size();
  });
  return text.substr(0, end);
}

std::string_view trim_unicode(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t begin = 0;
  auto end = static_cast<int32_t>(text.size());
  while (begin < end) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, end, c);
    if (!is_white_space(c)) break;
    begin = next;
  }
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (!is_white_space(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

namespace {

// The text folded character by character, with the byte offset in the
// original of every character that starts at a folded offset (npos inside a
// character's folding); the end maps to the end.
struct FoldedText {
  std::string text;
  std::vector<size_t> origin;
};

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
      folded.text.append(spelling);
    } else {
      icu::UnicodeString character(static_cast<UChar32>(code_point));
      character.foldCase(U_FOLD_CASE_DEFAULT);
      character.toUTF8String(folded.text);
    }
    folded.origin.push_back(at);
    folded.origin.resize(folded.text.size(), std::string::npos);
    at += spelling.size();
  });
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
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return false;
  ucnv_close(converter);
  return true;
}

std::optional<uint32_t> parse_decimal_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace zelvik
