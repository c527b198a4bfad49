#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik::platform {

// Unicode services that need the character database or code-page tables:
// ICU on Linux, the system's own National Language Support on Windows.

// Full lower-casing of UTF-8 text, the same for every locale; ill-formed bytes
// become U+FFFD.
std::string lower_case(std::string_view utf8);

// The full case folding of one character (as Unicode's CaseFolding gives it:
// "ß" folds to "ss"), as UTF-8. Windows has no folding of its own: there it is
// the invariant lower case, which leaves "ß" as it is.
std::string fold_case(char32_t c);

// True for a letter (the Alphabetic property) or a number character (decimal
// digits, letter numbers such as Roman numerals, other numbers such as "²").
bool is_letter_or_number(char32_t c);

// The bytes read in the named character set ("windows-1251", "UTF-16LE",
// "UTF-16BE", "ISO-8859-1", names in any case), as UTF-8; malformed or
// unmapped bytes become U+FFFD. Nothing when the set is not known.
std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset);

}  // namespace zelvik::platform
