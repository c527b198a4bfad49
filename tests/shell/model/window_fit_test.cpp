/*
 * Runs two tables of window geometry through fit_to_work_area, for a starting size, and
 * refit_geometry, for a window already placed on a monitor. Results are compared as plain values,
 * so the tests make no window. An empty optional in an expected result means that the size or
 * position is left alone.
 */
#include "shell/model/window_fit.hpp"

#include <gtest/gtest.h>

namespace zelvik {
namespace {

struct FitCase {
  const char* name;
  Size outer;
  std::optional<Size> inner;
  Rect work_area;
  std::optional<FitPlacement> expected;
};

// The frame is outer minus inner, and 8 pixels stay free on each side: a width of 800 less 16 of
// margin and 16 of frame leaves an inner 768, and the outer 784 is centred at 100 + (800 - 784) /
// 2 = 108. Room below zero counts as 0.
TEST(WindowFit, StartSizeAgainstTheWorkArea) {
  const FitCase cases[] = {
      {"fits a large work area, stays put", {1000, 600}, Size{1000, 600}, {0, 0, 1920, 1040}, std::nullopt},
      {"fits exactly with the margin", {1000, 600}, Size{1000, 600}, {0, 0, 1016, 616}, std::nullopt},
      {"too wide: shrunk and centred",
       {1000, 600},
       Size{1000, 600},
       {0, 40, 900, 700},
       FitPlacement{{884, 600}, {8, 90}}},
      {"with a 16 × 39 frame",
       {1016, 639},
       Size{1000, 600},
       {100, 0, 800, 600},
       FitPlacement{{768, 545}, {108, 8}}},
      {"work area below the margin",
       {1000, 600},
       Size{1000, 600},
       {0, 0, 10, 700},
       FitPlacement{{0, 600}, {5, 50}}},
      {"inner size unknown: unchanged", {1000, 600}, std::nullopt, {0, 40, 900, 700}, std::nullopt},
      {"one pixel too tall",
       {1000, 601},
       Size{1000, 601},
       {0, 0, 1016, 616},
       FitPlacement{{1000, 600}, {8, 8}}},
      {"negative work-area origin",
       {1000, 600},
       Size{1000, 600},
       {-1920, 0, 900, 700},
       FitPlacement{{884, 600}, {-1912, 50}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_to_work_area(c.outer, c.inner, c.work_area), c.expected) << c.name;
  }
}

struct RefitCase {
  const char* name;
  Point position;
  Size outer;
  Rect monitor;
  RefitPlan expected;
};

// No margin here: each side is cut to the monitor's own. The window moves to the monitor's corner
// only when the two share no pixel: at x -800 and 800 wide its right edge, 0, merely touches, so
// it moves.
TEST(WindowFit, RefitAfterADisplayChange) {
  const RefitCase cases[] = {
      {"right-hand monitor removed: back to the corner",
       {1920, 0},
       {1600, 900},
       {0, 0, 1920, 1080},
       {std::nullopt, Point{0, 0}}},
      {"larger than the monitor: shrunk, overlapping so not moved",
       {100, 100},
       {2000, 1200},
       {0, 0, 1920, 1080},
       {Size{1920, 1080}, std::nullopt}},
      {"one pixel of overlap: stays", {1919, 1079}, {800, 600}, {0, 0, 1920, 1080}, {}},
      {"wholly left of the monitor", {-800, 10}, {800, 600}, {0, 0, 1920, 1080}, {std::nullopt, Point{0, 0}}},
      {"wholly above a monitor at an offset",
       {200, 0},
       {800, 600},
       {0, 600, 1024, 768},
       {std::nullopt, Point{0, 600}}},
      {"shrunk and wholly below", {0, 2000}, {1000, 900}, {0, 0, 800, 600}, {Size{800, 600}, Point{0, 0}}},
      {"fits and on screen: nothing", {10, 10}, {1000, 600}, {0, 0, 1920, 1080}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refit_geometry(c.position, c.outer, c.monitor), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvik
