#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// Two lower-case digits per byte, most significant digit first.
std::string hex_encode(std::string_view bytes);

// The bytes of hexadecimal text in either letter case. Odd length or any pair
// that is not two hexadecimal digits makes the whole text invalid; the empty
// text is the empty byte string.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace zelvik
