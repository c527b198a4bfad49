/*
 * Turns version texts into lists of numbers that compare part by part. The three public functions
 * share one cutter and differ only in the separators they cut at and in how strictly a part is
 * read. No reader fails: a part it cannot use becomes 0, so the numbers after it keep their
 * positions.
 */
#include "engine/game/loaders/version_keys.hpp"

#include <charconv>

#include "base/split.hpp"

namespace zelvik {

namespace {

// The number the digits spell, or 0 when they are none or too many for 64 bits.
std::uint64_t number_or_zero(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

// One "+" is dropped before the digit check, so "+5" gives 5 while "++5" gives 0. Trailing text is
// refused by number_or_zero, so "21a" is 0 here.
std::uint64_t whole_part(std::string_view part) {
  if (part.starts_with('+')) part.remove_prefix(1);
  if (part.empty() || part.front() < '0' || part.front() > '9') return 0;
  return number_or_zero(part);
}

std::uint64_t leading_digits(std::string_view part) {
  size_t digits = 0;
  while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') ++digits;
  // For "beta" the range is empty, which from_chars reports as an error, hence 0.
  return number_or_zero(part.substr(0, digits));
}

template <class ReadPart>
VersionKey cut(std::string_view version, std::string_view separators, ReadPart read) {
  VersionKey key;
  for (std::string_view part : split_at_any(version, separators)) key.push_back(read(part));
  return key;
}

}  // namespace

VersionKey version_key(std::string_view version) { return cut(version, ".", whole_part); }

VersionKey version_key_dash(std::string_view version) { return cut(version, ".-", whole_part); }

// For example, "0.16.10+build.3" gives 0, 16, 10, 0, 3.
VersionKey version_key_loose(std::string_view version) { return cut(version, ".-+", leading_digits); }

}  // namespace zelvik
