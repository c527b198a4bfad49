#pragma once
#include <concepts>
#include <optional>

#include "shell/model/window_fit.hpp"

namespace zelvik {

// The window "main" of either shell as the fit and the refit see it: its
// geometry in physical pixels, each query answering nothing when it fails.
// Each shell's window adapter (GtkMainWindow, Win32MainWindow) is one.
template <typename Window>
concept MainWindowGeometry = requires(Window& window, Size size, Point position) {
  { window.monitor_work_area() } -> std::same_as<std::optional<Rect>>;
  { window.monitor_rect() } -> std::same_as<std::optional<Rect>>;
  { window.outer_size() } -> std::same_as<std::optional<Size>>;
  { window.inner_size() } -> std::same_as<std::optional<Size>>;
  { window.outer_position() } -> std::same_as<std::optional<Point>>;
  { window.is_maximized() } -> std::same_as<bool>;
  { window.is_fullscreen() } -> std::same_as<bool>;
  window.set_inner_size(size);
  window.set_outer_position(position);
};

// The start-up fit and the display-change refit, applied to the window
// "main" of either shell. Failed queries skip the step; failed requests are
// the window's to drop.

// Shrinks and centres a window that does not fit its monitor's work area
// with the margin to spare; a window that fits keeps its size and place.
template <MainWindowGeometry Window>
void fit_window(Window& window) {
  const auto work_area = window.monitor_work_area();
  const auto outer = window.outer_size();
  if (!work_area || !outer) return;
  // The inner size is read only when the window has to shrink.
  const bool fits =
      outer->width + kFitMargin <= work_area->width && outer->height + kFitMargin <= work_area->height;
  const auto placement = fit_to_work_area(*outer, fits ? std::nullopt : window.inner_size(), *work_area);
  if (!placement) return;
  window.set_inner_size(placement->inner);
  window.set_outer_position(placement->position);
}

// Shrinks a window grown larger than its monitor and brings one lying wholly
// outside it to the monitor's corner; a maximised or full-screen one is left
// as it is.
template <MainWindowGeometry Window>
void refit_window(Window& window) {
  if (window.is_maximized() || window.is_fullscreen()) return;
  const auto size = window.outer_size();
  const auto position = window.outer_position();
  const auto monitor = window.monitor_rect();
  if (!size || !position || !monitor) return;
  const RefitPlan plan = refit_geometry(*position, *size, *monitor);
  if (plan.inner) window.set_inner_size(*plan.inner);
  if (plan.position) window.set_outer_position(*plan.position);
}

}  // namespace zelvik
