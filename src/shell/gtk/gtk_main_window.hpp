#pragma once
#include <gtk/gtk.h>

#include <optional>

#include "shell/model/main_window_visibility.hpp"
#include "shell/model/window_fit.hpp"

namespace zelvik {

// The GTK window "main" behind the visibility operations, with the geometry
// the fit and the refit read and set. Main thread only. Geometry is in
// physical pixels (GTK's logical pixels times the window's scale).
class GtkMainWindow final : public MainWindowHandle {
 public:
  explicit GtkMainWindow(GtkWindow* window) : window_(window) {}

  void show() override;
  void hide() override;
  void minimize() override;
  void unminimize() override;
  void focus() override;
  void set_always_on_top(bool on) override;
  std::optional<bool> is_always_on_top() override;
  std::optional<bool> is_visible() override;
  std::optional<bool> is_minimized() override;

  bool is_maximized();
  bool is_fullscreen();
  std::optional<Size> outer_size();
  std::optional<Size> inner_size();
  std::optional<Point> outer_position();
  void set_inner_size(Size size);
  void set_outer_position(Point position);

  // The work area and the whole rectangle of the monitor the window is on;
  // the primary monitor when that cannot be told.
  std::optional<Rect> monitor_work_area();
  std::optional<Rect> monitor_rect();

 private:
  std::optional<GdkWindowState> state();
  GdkMonitor* monitor();
  std::optional<Rect> monitor_area(void (*read)(GdkMonitor*, GdkRectangle*));
  int scale();

  GtkWindow* window_;
};

}  // namespace zelvik
