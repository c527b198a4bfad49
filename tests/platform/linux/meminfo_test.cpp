/*
 * Feeds texts in the format of /proc/meminfo to the parser and compares the two byte counts. A
 * line that is absent or unreadable gives 0 for its own value and leaves the other alone.
 */
#include "platform/linux/meminfo.hpp"

#include <gtest/gtest.h>

namespace zelvik::platform {
namespace {

TEST(Meminfo, ReadsTotalAndAvailableInBytes) {
  struct Case {
    const char* name;
    const char* text;
    uint64_t total;
    uint64_t available;
  };
  // Values are in units of 1024 bytes, so 1 kB reads as 1024. The largest 64-bit number would
  // overflow when multiplied and must give 0, not a wrapped result.
  const Case cases[] = {
      {"a real file's head",
       "MemTotal:       16318480 kB\nMemFree:         1201344 kB\n"
       "MemAvailable:    9876544 kB\nBuffers:          345000 kB\n",
       16318480ull * 1024, 9876544ull * 1024},
      {"no MemAvailable (kernels before 3.14)", "MemTotal:  2048 kB\nMemFree:  1024 kB\n", 2048ull * 1024, 0},
      {"a look-alike name is not the line", "MemTotalX:  2048 kB\nMemAvailable:  1 kB", 0, 1024},
      {"a value that does not read", "MemTotal:  lots kB\nMemAvailable:  12a kB\n", 0, 0},
      {"a value too large for bytes", "MemTotal:  18446744073709551615 kB\n", 0, 0},
      {"empty", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto memory = parse_meminfo(c.text);
    EXPECT_EQ(memory.total_bytes, c.total);
    EXPECT_EQ(memory.available_bytes, c.available);
  }
}

}  // namespace
}  // namespace zelvik::platform
