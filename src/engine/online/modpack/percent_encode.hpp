#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// Every byte other than an ASCII letter, digit, "-", ".", "_" or "~" as "%XX"
// (upper-case hex), so a file name is one path segment of a URL.
std::string percent_encode(std::string_view text);

}  // namespace zelvik
