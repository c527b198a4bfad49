#pragma once
#include <windows.h>

#include <functional>
#include <optional>

#include "shell/model/main_window_visibility.hpp"
#include "shell/model/window_fit.hpp"

namespace zelvik {

// A monitor's work area (less the taskbar) and its whole rectangle, in
// physical pixels.
struct MonitorAreas {
  Rect work;
  Rect full;
};

// Where the window's monitor comes from; tests give monitors of the sizes
// their cases need, which the screen here cannot be made to.
struct MonitorSeams {
  // The monitor the window is on: `answered` false when the query failed;
  // then no monitor, when the window is on none.
  struct Answer {
    bool answered = false;
    std::optional<MonitorAreas> monitor;
  };
  std::function<Answer(HWND window)> current;
  std::function<std::optional<MonitorAreas>()> primary;
  static MonitorSeams real();
};

// The Win32 window "main" behind the visibility operations, with the
// geometry the fit and the refit read and set. Main thread only. The program
// is aware of each monitor's scale, so every size here is in physical pixels.
class Win32MainWindow final : public MainWindowHandle {
 public:
  explicit Win32MainWindow(HWND window, MonitorSeams monitors = MonitorSeams::real())
      : window_(window), monitors_(std::move(monitors)) {}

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

  // The work area of the monitor the window is on for the start-up fit: the
  // primary monitor's only when that query failed; nothing when the window
  // is on no monitor.
  std::optional<Rect> monitor_work_area();
  // The whole rectangle of the monitor the window is on for a refit; the
  // primary monitor's when that query failed or found none.
  std::optional<Rect> monitor_rect();

  HWND handle() const { return window_; }

 private:
  HWND window_;
  MonitorSeams monitors_;
};

}  // namespace zelvik
