#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace zelvik {

// A server's Retry-After is heeded for this long at most: a mirror that asks
// for minutes would hold an installation that its other hosts could finish.
inline constexpr std::chrono::seconds kRetryAfterCap{30};

// The wait a Retry-After value asks for from `now`: whole seconds, or an HTTP
// date ("Sun, 06 Nov 1994 08:49:37 GMT", and the two obsolete forms), at most
// kRetryAfterCap; zero for a date already past; nothing for a value that is
// neither.
std::optional<std::chrono::milliseconds> retry_after_wait(std::string_view value,
                                                          std::chrono::system_clock::time_point now);

}  // namespace zelvik
