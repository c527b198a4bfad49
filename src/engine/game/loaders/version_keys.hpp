#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

namespace zelvik {

// A loader version cut into numbers. Keys compare part by part as numbers, and
// a key that is a prefix of another is the lower version (std::vector's `<`).
using VersionKey = std::vector<std::uint64_t>;

// Cut at "."; each whole part read as a decimal number (a leading "+" allowed;
// empty, not a number or too large for 64 bits counts as 0).
VersionKey version_key(std::string_view version);
// The same, cut at "." and "-".
VersionKey version_key_dash(std::string_view version);
// Cut at ".", "-" and "+"; only the digits at the start of a part are read
// ("21a" is 21, "beta" is 0; too large for 64 bits is 0).
VersionKey version_key_loose(std::string_view version);

}  // namespace zelvik
