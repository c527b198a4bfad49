#pragma once
#include <cstdint>
#include <optional>

namespace zelvik {

// Window geometry in physical pixels.
struct Size {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Where the main window goes so that it fits the work area with this margin to spare.
inline constexpr uint32_t kFitMargin = 16;

struct FitPlacement {
  Size inner;
  Point position;
  friend bool operator==(const FitPlacement&, const FitPlacement&) = default;
};

// The start-up fit: nothing when the window already fits (it then keeps its
// size and place), else the shrunk inner size and the position that centres it
// in the work area. `inner` is asked only when the window does not fit; when
// that query fails nothing changes either.
std::optional<FitPlacement> fit_to_work_area(Size outer, const std::optional<Size>& inner, Rect work_area);

// What a display change does to a window no longer matching its monitor: a
// smaller inner size when it has become larger than the monitor, and the
// monitor's corner when it lies wholly outside it.
struct RefitPlan {
  std::optional<Size> inner;
  std::optional<Point> position;
  friend bool operator==(const RefitPlan&, const RefitPlan&) = default;
};

RefitPlan refit_geometry(Point outer_position, Size outer, Rect monitor);

}  // namespace zelvik
