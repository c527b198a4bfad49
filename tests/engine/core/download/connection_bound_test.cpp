#include "engine/core/download/connection_bound.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace zelvik {
namespace {

// A line whose bound is the fewest transfers: a pace that holds under a
// round trip of a millisecond less than one flow in flight.
constexpr double kPace = 1e6;

TEST(LineShare, ASetBesideOneThatHoldsTheLineGetsItsEvenShare) {
  note_round_trip(std::chrono::milliseconds{1});
  ASSERT_EQ(line_transfer_bound(kPace), kFewestTransfers);
  LineShare first;
  first.set(kFewestTransfers);
  {
    // The libraries' set starting while the asset objects' holds every place:
    // without a share of its own its large files would wait behind them.
    LineShare second;
    EXPECT_EQ(second.bound(kPace, 64, 0), kFewestTransfers / 2);
    second.set(kFewestTransfers / 2);
    // The first set gives back places as its requests end, down to its share.
    EXPECT_EQ(first.bound(kPace, 64, kFewestTransfers), kFewestTransfers / 2);
    // Neither set goes past its own plan.
    EXPECT_EQ(second.bound(kPace, 4, 0), 4u);
  }
  // Alone again, the first set has the whole line.
  EXPECT_EQ(first.bound(kPace, 64, kFewestTransfers), kFewestTransfers);
  EXPECT_EQ(first.bound(std::nullopt, 64, kFewestTransfers), 64u);
}

}  // namespace
}  // namespace zelvik
