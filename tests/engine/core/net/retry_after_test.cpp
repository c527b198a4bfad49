// The wait a server's Retry-After asks for.
#include "engine/core/net/retry_after.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace zelvik {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

TEST(RetryAfter, SecondsOrADateAreWaitedUpToTheCap) {
  // 1994-11-06 08:49:37 UTC.
  const auto now = std::chrono::sys_days(std::chrono::year{1994} / 11 / 6) + 8h + 49min + 30s;
  // An empty `wait` means the value could not be read, which differs from 0s, a valid request not
  // to wait.
  struct Case {
    const char* value;
    std::optional<milliseconds> wait;
  };
  // `now` is 08:49:30, so a date at 08:49:37 gives 7s in all three notations. Anything above 30s
  // is cut to 30s, even a number too large for 64 bits, while a day that does not exist is
  // rejected.
  const Case cases[] = {
      {"2", 2s},
      {" 0 ", 0s},
      {"30", 30s},
      {"31", 30s},
      {"99999999999999999999", 30s},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 7s},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 7s},
      {"Sun Nov  6 08:49:37 1994", 7s},
      {"Sun, 06 Nov 1994 09:49:37 GMT", 30s},
      // A date already past: no wait.
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0s},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"-5", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(retry_after_wait(c.value, now), c.wait) << '"' << c.value << '"';
}

}  // namespace
}  // namespace zelvik
