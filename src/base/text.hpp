#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelvik {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The character that starts at byte `i` of UTF-8 text, with `i` moved past
// it; -1 for an ill-formed sequence, with `i` moved past its longest start
// that could still have become a character (at least one byte).
int32_t next_utf8_char(std::string_view bytes, size_t& i);

// Calls `visit` with each character of the bytes read as UTF-8 and the bytes
// that spell it; an ill-formed sequence comes as code point -1.
void for_each_utf8_char(std::string_view bytes,
                        const std::function<void(int32_t code_point, std::string_view spelling)>& visit);

// Appends the UTF-8 spelling of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// The bytes as UTF-8, with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// The bytes read in the named character set ("windows-1251", "UTF-16LE",
// "UTF-16BE"), as UTF-8; malformed or unmapped bytes become U+FFFD.
std::string decode_charset(std::string_view bytes, const char* charset);

// Removes Unicode white space (the White_Space property) from both ends.
std::string_view trim_unicode(std::string_view text);

// The number of characters (Unicode scalar values) of UTF-8 text; an
// ill-formed sequence counts as one.
size_t count_utf8_chars(std::string_view text);

// The first `limit` characters (Unicode scalar values) of UTF-8 text.
std::string_view first_utf8_chars(std::string_view text, size_t limit);

// Full Unicode lower-casing (not only ASCII), locale-independent.
std::string unicode_lower(std::string_view text);

// True for a letter or a number character (digits, Roman numerals, "²"); false for -1.
bool is_letter_or_number(int32_t code_point);

// Where `needle` stands in `text` in any letter case: the byte ranges [first,
// second) of `text`, left to right without overlaps. Both are compared by
// full Unicode case folding character by character, so a letter whose folding
// is longer or shorter than itself ("İ", "ß") changes nothing elsewhere; a
// range always covers whole characters of `text`. Nothing for an empty needle.
std::vector<std::pair<size_t, size_t>> find_any_case(std::string_view text, std::string_view needle);

// ASCII-only lower-casing.
std::string ascii_lower(std::string_view text);

// True when decode_charset knows the character set of that name (as a
// Content-Type header's "charset" names one).
bool is_known_charset(std::string_view charset);

// The whole text as a decimal number of ASCII digits that fits in 32 bits;
// nothing for an empty text, a sign or any other character.
std::optional<uint32_t> parse_decimal_u32(std::string_view text);

}  // namespace zelvik
