#include "engine/core/net/retry_after.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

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
  if (!all_digits(text) || text.size() > 9) return std::nullopt;
  int value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

std::optional<unsigned> month_of(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (name == kMonths[i]) return i + 1;
  }
  return std::nullopt;
}

// "HH:MM:SS" as seconds of the day.
std::optional<int> time_of_day(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return std::nullopt;
  auto h = number(text.substr(0, 2)), m = number(text.substr(3, 2)), s = number(text.substr(6, 2));
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) return std::nullopt;
  return *h * 3600 + *m * 60 + *s;
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> found;
  size_t at = 0;
  while (at < text.size()) {
    const auto first = text.find_first_not_of(' ', at);
    if (first == std::string_view::npos) break;
    auto last = text.find(' ', first);
    if (last == std::string_view::npos) last = text.size();
    found.push_back(text.substr(first, last - first));
    at = last;
  }
  return found;
}

// An HTTP date: IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete
// "Sunday, 06-Nov-94 08:49:37 GMT" and asctime's "Sun Nov  6 08:49:37 1994".
std::optional<std::chrono::system_clock::time_point> http_date(std::string_view text) {
  const auto parts = words(text);
  std::optional<int> day, year, seconds;
  std::optional<unsigned> month;
  if (parts.size() == 6 && parts[0].ends_with(',') && parts[5] == "GMT") {
    day = number(parts[1]);
    month = month_of(parts[2]);
    year = number(parts[3]);
    seconds = time_of_day(parts[4]);
  } else if (parts.size() == 4 && parts[0].ends_with(',') && parts[3] == "GMT" && parts[1].size() == 9 &&
             parts[1][2] == '-' && parts[1][6] == '-') {
    day = number(parts[1].substr(0, 2));
    month = month_of(parts[1].substr(3, 3));
    year = number(parts[1].substr(7, 2));
    // Two-digit years: the nearer century, as the standard reads them.
    if (year) *year += *year < 70 ? 2000 : 1900;
    seconds = time_of_day(parts[2]);
  } else if (parts.size() == 5) {
    month = month_of(parts[1]);
    day = number(parts[2]);
    seconds = time_of_day(parts[3]);
    year = number(parts[4]);
  } else {
    return std::nullopt;
  }
  if (!day || !month || !year || !seconds) return std::nullopt;
  const std::chrono::year_month_day date{std::chrono::year{*year}, std::chrono::month{*month},
                                         std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok()) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::seconds(*seconds);
}

}  // namespace

std::optional<milliseconds> retry_after_wait(std::string_view value,
                                             std::chrono::system_clock::time_point now) {
  const std::string_view text = trimmed(value);
  if (all_digits(text)) {
    // Any count past the cap is the cap, however many digits it has.
    const auto seconds = number(text);
    if (!seconds || *seconds > kRetryAfterCap.count()) return milliseconds(kRetryAfterCap);
    return milliseconds(std::chrono::seconds(*seconds));
  }
  const auto at = http_date(text);
  if (!at) return std::nullopt;
  const auto wait = std::chrono::ceil<milliseconds>(*at - now);
  return std::clamp(wait, milliseconds{0}, milliseconds(kRetryAfterCap));
}

}  // namespace zelvik
