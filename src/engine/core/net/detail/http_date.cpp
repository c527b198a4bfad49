#include "engine/core/net/detail/http_date.hpp"

#include <curl/curl.h>

#include <array>
#include <string_view>

#include "base/text.hpp"

namespace zelvik {

std::optional<std::chrono::system_clock::time_point> http_date(const std::string& text) {
  const time_t seconds = curl_getdate(text.c_str(), nullptr);
  if (seconds == -1) return std::nullopt;
  const auto at = std::chrono::system_clock::from_time_t(seconds);
  // curl carries a day past its month's end into the next month ("31 Feb" is
  // 3 March); a server that writes such a day has given no date. The month
  // the time falls in must be the one the text names.
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(at)};
  const auto month = kMonths[static_cast<unsigned>(day.month()) - 1];
  if (ascii_lower(text).find(month) == std::string::npos) return std::nullopt;
  return at;
}

}  // namespace zelvik
