#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik {

// A launcher version: four numbers (missing ones are zero, so 1.0 and 1.0.0.0
// are the same) and an optional pre-release label.
struct VersionValue {
  std::array<uint64_t, 4> numbers{};
  std::optional<std::string> label;
};

// Reads "v1.2.3-rc1+build": blanks around and any leading v/V dropped, build
// information after "+" ignored, a label after the first "-" (never empty),
// one to four decimal parts that fit 64 bits. None for anything else.
std::optional<VersionValue> parse_version(std::string_view text);

// True exactly when a is strictly newer than b. A release is newer than its
// pre-releases; labels compare byte by byte (a proper prefix is older).
// False when either text does not parse.
bool compare_versions(std::string_view a, std::string_view b);

}  // namespace zelvik
