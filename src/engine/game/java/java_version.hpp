#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// The major version in a line of "java -version": the text between the first
// double quote and the next (or the end of the line), split at ". _ - +"; its
// first piece, or the second when the first is 1 ("1.8.0_392" → 8,
// "17.0.9" → 17). Nothing when the line has no quote or the piece is not a
// 32-bit decimal.
std::optional<uint32_t> parse_java_major(std::string_view line);

// The first line (split at line feeds, a carriage return before one belonging
// to the break, each trimmed) that parse_java_major reads.
std::optional<std::string> find_version_line(std::string_view text);

// The ASCII digits at the start of the text ("21w03a" → "21").
std::string leading_digits(std::string_view text);

}  // namespace zelvik
