/*
 * Turns a Retry-After value into a wait between zero and kRetryAfterCap. Text made only of digits
 * is taken as seconds and never tried as a date; anything else must read as an HTTP date.
 */
#include "engine/core/net/retry_after.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/core/net/detail/http_date.hpp"

namespace zelvik {

namespace {

using std::chrono::milliseconds;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<int> number(std::string_view text) {
  // Nine digits give at most 999999999, which fits an int, so the conversion below cannot
  // overflow.
  if (!all_digits(text) || text.size() > 9) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::optional<milliseconds> retry_after_wait(std::string_view value,
                                             std::chrono::system_clock::time_point now) {
  const std::string_view text = trimmed(value);
  if (all_digits(text)) {
    // Any count past the cap is the cap, however many digits it has.
    const auto seconds = number(text);
    // No number here means more than nine digits. "120" gives 30000 ms, "7" gives 7000 ms.
    if (!seconds || *seconds > kRetryAfterCap.count()) return milliseconds(kRetryAfterCap);
    return milliseconds(std::chrono::seconds(*seconds));
  }
  const auto at = http_date(std::string(text));
  if (!at) return std::nullopt;
  // Rounded up so the wait does not end before the date; a date already past comes out negative
  // and is clamped to zero.
  const auto wait = std::chrono::ceil<milliseconds>(*at - now);
  return std::clamp(wait, milliseconds{0}, milliseconds(kRetryAfterCap));
}

}  // namespace zelvik
