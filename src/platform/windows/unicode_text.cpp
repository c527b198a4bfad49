/*
 * Lower-cases and classifies Unicode text and decodes bytes of a named character set, through
 * Windows' own tables. Text results go out as UTF-8, while the system calls work in UTF-16, so
 * text passes through wide strings on the way. Code points above U+FFFF become a surrogate pair
 * there.
 */
#include "platform/unicode_text.hpp"

#include <windows.h>

#include <array>
#include <cstdint>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

using windows::narrow;
using windows::widen;

std::string lower_case(std::string_view utf8) {
  const std::wstring wide = widen(utf8);
  // A zero length is an error to LCMapStringEx, so empty text leaves early. The first call below
  // only measures; the second fills. The invariant locale keeps the result the same whatever the
  // user's language.
  if (wide.empty()) return {};
  const int size = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()),
                                 nullptr, 0, nullptr, nullptr, 0);
  std::wstring lower(static_cast<size_t>(size), L'\0');
  LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, wide.data(), static_cast<int>(wide.size()), lower.data(),
                size, nullptr, nullptr, 0);
  return narrow(lower);
}

std::string fold_case(char32_t c) {
  std::string utf8;
  if (c >= 0x10000) {
    // Splits the code point into surrogates: U+1F600 less 0x10000 is 0xF600, whose upper bits give
    // 0xD83D and whose low ten bits give 0xDE00.
    std::wstring pair{static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)),
                      static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
    return lower_case(narrow(pair));
  }
  return lower_case(narrow(std::wstring(1, static_cast<wchar_t>(c))));
}

bool is_letter_or_number(char32_t c) {
  // Surrogates are no characters on their own, and values past U+10FFFF are no code points.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  std::wstring unit;
  if (c >= 0x10000) {
    unit += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    unit += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    unit += static_cast<wchar_t>(c);
  }
  // One entry for each UTF-16 unit, hence two for a pair; the test below looks at the first.
  std::array<WORD, 2> types{};
  if (!GetStringTypeW(CT_CTYPE1, unit.data(), static_cast<int>(unit.size()), types.data())) return false;
  if (types[0] & (C1_ALPHA | C1_DIGIT)) return true;
  // Letter numbers and other numbers (Roman numerals, "²", "½") have no
  // class of their own here: Windows folds them into their digit value.
  std::array<wchar_t, 4> folded{};
  const int size = FoldStringW(MAP_FOLDDIGITS, unit.data(), static_cast<int>(unit.size()), folded.data(),
                               static_cast<int>(folded.size()));
  // Counts only a single unit that folding turned into an ASCII digit: "²" becoming "2" passes,
  // "!" staying "!" does not.
  return size == 1 && folded[0] >= L'0' && folded[0] <= L'9' && unit[0] != folded[0];
}

namespace {

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The code page of a character set's name (the IANA names and the aliases
// servers send); 0 when unknown.
unsigned code_page_of(std::string_view charset) {
  struct Name {
    std::string_view name;
    unsigned code_page;
  };
  static constexpr Name kNames[] = {
      {"utf-8", CP_UTF8},         {"utf8", CP_UTF8},          {"us-ascii", 20127},
      {"ascii", 20127},           {"iso-8859-1", 28591},      {"latin1", 28591},
      {"iso-8859-2", 28592},      {"iso-8859-5", 28595},      {"iso-8859-15", 28605},
      {"windows-1250", 1250},     {"windows-1251", 1251},     {"windows-1252", 1252},
      {"windows-1253", 1253},     {"windows-1254", 1254},     {"windows-1257", 1257},
      {"cp1251", 1251},           {"cp1252", 1252},           {"koi8-r", 20866},
      {"koi8-u", 21866},          {"ibm866", 866},            {"cp866", 866},
      {"shift_jis", 932},         {"gbk", 936},               {"gb2312", 936},
      {"big5", 950},              {"euc-kr", 51949},          {"euc-jp", 20932},
  };
  // The match is exact after lower-casing, so "ISO-8859-1" finds 28591 while a name with stray
  // spaces around it finds nothing.
  const std::string lower = ascii_lower(charset);
  for (const auto& known : kNames) {
    if (known.name == lower) return known.code_page;
  }
  return 0;
}

std::string utf16_to_utf8(std::string_view bytes, bool big_endian) {
  std::wstring wide;
  wide.reserve(bytes.size() / 2);
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<uint8_t>(bytes[i]);
    const auto second = static_cast<uint8_t>(bytes[i + 1]);
    // The bytes 0x41 0x04 make 0x0441 in little-endian order and 0x4104 in big-endian.
    wide += static_cast<wchar_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  std::string text = narrow(wide);
  if (bytes.size() % 2 != 0) text += "\xEF\xBF\xBD";  // a lone last byte
  return text;
}

}  // namespace

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
  const std::string name = ascii_lower(charset);
  if (name == "utf-16le") return utf16_to_utf8(bytes, false);
  if (name == "utf-16be") return utf16_to_utf8(bytes, true);
  const unsigned code_page = code_page_of(name);
  // Code page 0 must stop here: to MultiByteToWideChar it is CP_ACP, the system's ANSI code page,
  // not an error. A page the system does not have is turned down too.
  if (code_page == 0 || !IsValidCodePage(code_page)) return std::nullopt;
  if (bytes.empty()) return std::string();
  const int size = MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), size);
  return narrow(wide);
}

}  // namespace zelvik::platform
