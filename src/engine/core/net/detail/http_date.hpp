#pragma once
#include <chrono>
#include <optional>
#include <string>

namespace zelvik {

// An HTTP date as the HTTP client reads it: IMF-fixdate
// "Sun, 06 Nov 1994 08:49:37 GMT", the obsolete "Sunday, 06-Nov-94 08:49:37 GMT"
// and asctime's "Sun Nov  6 08:49:37 1994". Nothing for text that is no date,
// or that names a day its month does not have.
std::optional<std::chrono::system_clock::time_point> http_date(const std::string& text);

}  // namespace zelvik
