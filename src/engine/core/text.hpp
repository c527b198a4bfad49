#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8, with every ill-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode white space (the White_Space property) from both ends.
std::string_view trim_unicode(std::string_view text);

// Full Unicode lower-casing (not only ASCII), locale-independent.
std::string unicode_lower(std::string_view text);

// ASCII-only lower-casing.
std::string ascii_lower(std::string_view text);

}  // namespace zelvik
