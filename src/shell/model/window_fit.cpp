/*
 * Pure arithmetic for placing a window: one function shrinks and centres it in a work area, the
 * other limits it to a monitor and finds whether it lies outside. Neither touches a real window;
 * the caller applies the result.
 */
#include "shell/model/window_fit.hpp"

#include <algorithm>

namespace zelvik {
namespace {

// Plain unsigned subtraction would wrap to a huge size when `b` is larger.
uint32_t minus_or_zero(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

int32_t centred(int32_t origin, uint32_t room, uint32_t extent) {
  return int32_t(int64_t(origin) + int64_t(minus_or_zero(room, extent) / 2));
}

}  // namespace

// The frame is what outer has beyond inner, and is kept while inner shrinks. For outer 1300x800,
// inner 1284x761 and a 1280x720 area at 0,0, the frame is 16x39, inner becomes 1248x665 and the
// position 8,8.
std::optional<FitPlacement> fit_to_work_area(Size outer, const std::optional<Size>& inner, Rect work_area) {
  const uint32_t limit_w = minus_or_zero(work_area.width, kFitMargin);
  const uint32_t limit_h = minus_or_zero(work_area.height, kFitMargin);
  if (outer.width <= limit_w && outer.height <= limit_h) return std::nullopt;
  if (!inner) return std::nullopt;
  const uint32_t frame_w = minus_or_zero(outer.width, inner->width);
  const uint32_t frame_h = minus_or_zero(outer.height, inner->height);
  const Size new_inner{minus_or_zero(std::min(limit_w, outer.width), frame_w),
                       minus_or_zero(std::min(limit_h, outer.height), frame_h)};
  const Size new_outer{new_inner.width + frame_w, new_inner.height + frame_h};
  return FitPlacement{new_inner,
                      {centred(work_area.x, work_area.width, new_outer.width),
                       centred(work_area.y, work_area.height, new_outer.height)}};
}

RefitPlan refit_geometry(Point outer_position, Size outer, Rect monitor) {
  RefitPlan plan;
  const Size size{std::min(outer.width, monitor.width), std::min(outer.height, monitor.height)};
  if (outer.width > monitor.width || outer.height > monitor.height) plan.inner = size;
  // Signed 32-bit comparisons, as the window system reports them.
  const auto x = int64_t(outer_position.x), y = int64_t(outer_position.y);
  // Merely touching an edge counts as outside: on a monitor 1920 wide at 0, x = 1920 is outside
  // and 1919 is not.
  const bool outside = y + int64_t(size.height) <= monitor.y || x + int64_t(size.width) <= monitor.x ||
                       x >= int64_t(monitor.x) + int64_t(monitor.width) ||
                       y >= int64_t(monitor.y) + int64_t(monitor.height);
  if (outside) plan.position = Point{monitor.x, monitor.y};
  return plan;
}

}  // namespace zelvik
