#include "engine/core/download/start_order.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace zelvik {
namespace {

constexpr uint64_t kKB = 1024;
constexpr uint64_t kMB = 1024 * kKB;

TEST(StartOrder, MixesLargeAndSmallFilesAndStartsRangedFilesFirst) {
  struct Case {
    const char* what;
    std::vector<uint64_t> sizes;
    std::vector<size_t> order;
  };
  const Case cases[] = {
      {"bytes and requests in step: largest and smallest in turn", {100, 400, 300, 200}, {1, 0, 2, 3}},
      {"a large file is followed by the small ones it outweighs, in their order",
       {10, 10, 10, 10, 10, 950},
       {5, 0, 1, 2, 3, 4}},
      // Without the ranged files' place first the small ones would come
      // between the two: the 8 MB file's bytes are ahead of its requests.
      {"ranged files first, largest first, then the rest mixed",
       {10 * kKB, 3 * kMB, 10 * kKB, 8 * kMB, 1 * kMB},
       {3, 1, 0, 2, 4}},
      {"unknown sizes are the small end, in their order", {0, 500, 0, 500}, {1, 0, 3, 2}},
      {"no sizes known: the set's order", {0, 0, 0}, {0, 1, 2}},
      {"an empty set", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(start_order(c.sizes), c.order) << c.what;
}

}  // namespace
}  // namespace zelvik
