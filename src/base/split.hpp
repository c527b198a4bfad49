#pragma once
#include <string_view>
#include <vector>

namespace zelvik {

// The pieces of `text` between any of the separator characters, empty pieces
// kept: "a..b" at "." gives "a", "", "b"; an empty text gives one empty piece.
std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators);

}  // namespace zelvik
