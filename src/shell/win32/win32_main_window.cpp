/*
 * Reads and changes one window through direct Win32 calls and keeps no copy of its state, so an
 * answer is what the system reports at that moment. Readings that fail come back as an empty
 * optional or as false. Monitor geometry goes through two replaceable functions, whose real
 * versions turn Win32 edge rectangles into a corner and a size.
 */
#include "shell/win32/win32_main_window.hpp"

namespace zelvik {
namespace {

// Left -1920 and right 0 become x -1920 and width 1920: a monitor left of the primary keeps its
// negative origin.
Rect rect_of(const RECT& r) {
  return {r.left, r.top, uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

std::optional<MonitorAreas> areas_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return MonitorAreas{rect_of(info.rcWork), rect_of(info.rcMonitor)};
}

// Size and place change without taking the focus or the window's place among others.
constexpr UINT kQuietly = SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

}  // namespace

MonitorSeams MonitorSeams::real() {
  return {[](HWND window) {
            const HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
            // No handle means the window is on no monitor, which counts as an answer; a handle
            // whose areas cannot be read counts as a failed query.
            if (!monitor) return Answer{true, std::nullopt};
            auto areas = areas_of(monitor);
            return Answer{areas.has_value(), areas};
          },
          [] {
            // The primary monitor's top-left corner is the origin of the virtual screen, so this
            // point lies on it.
            return areas_of(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
          }};
}

void Win32MainWindow::show() { ShowWindow(window_, SW_SHOW); }
void Win32MainWindow::hide() { ShowWindow(window_, SW_HIDE); }
void Win32MainWindow::minimize() { ShowWindow(window_, SW_MINIMIZE); }

void Win32MainWindow::unminimize() {
  // Checked first because SW_RESTORE would also bring a maximised window back to its normal size.
  if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
}

void Win32MainWindow::focus() {
  SetForegroundWindow(window_);
  SetFocus(window_);
}

void Win32MainWindow::set_always_on_top(bool on) {
  // Both flags make the zero position and size ignored. HWND_NOTOPMOST is what clears the topmost
  // style; HWND_TOP would leave it set.
  SetWindowPos(window_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

std::optional<bool> Win32MainWindow::is_always_on_top() {
  // GetWindowLongPtrW returns 0 on failure, which would read as "not topmost" for a window already
  // gone.
  if (!IsWindow(window_)) return std::nullopt;
  return (GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

std::optional<bool> Win32MainWindow::is_visible() {
  if (!IsWindow(window_)) return std::nullopt;
  return IsWindowVisible(window_) != FALSE;
}

std::optional<bool> Win32MainWindow::is_minimized() {
  if (!IsWindow(window_)) return std::nullopt;
  return IsIconic(window_) != FALSE;
}

bool Win32MainWindow::is_maximized() { return IsZoomed(window_) != FALSE; }

// The program never asks for full screen; a window that covers its whole
// monitor without being maximised is one, whoever made it so.
bool Win32MainWindow::is_fullscreen() {
  RECT window{};
  const auto answer = monitors_.current(window_);
  if (is_maximized() || !answer.monitor || !GetWindowRect(window_, &window)) return false;
  const Rect own = rect_of(window);
  const Rect& full = answer.monitor->full;
  return own.x == full.x && own.y == full.y && own.width == full.width && own.height == full.height;
}

std::optional<Size> Win32MainWindow::outer_size() {
  RECT r{};
  if (!GetWindowRect(window_, &r)) return std::nullopt;
  return Size{uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

std::optional<Size> Win32MainWindow::inner_size() {
  RECT r{};
  if (!GetClientRect(window_, &r)) return std::nullopt;
  return Size{uint32_t(r.right - r.left), uint32_t(r.bottom - r.top)};
}

std::optional<Point> Win32MainWindow::outer_position() {
  RECT r{};
  if (!GetWindowRect(window_, &r)) return std::nullopt;
  return Point{r.left, r.top};
}

// The frame (whatever the window's styles draw around its client area) keeps
// its size: the outer size is the new inner size plus the frame it has now.
void Win32MainWindow::set_inner_size(Size size) {
  const auto outer = outer_size();
  const auto inner = inner_size();
  if (!outer || !inner) return;
  // Outer 816x639 around inner 800x600 is a frame of 16x39, so asking for 1000x700 sets an outer
  // size of 1016x739.
  const int frame_w = int(outer->width) - int(inner->width);
  const int frame_h = int(outer->height) - int(inner->height);
  SetWindowPos(window_, nullptr, 0, 0, int(size.width) + frame_w, int(size.height) + frame_h,
               SWP_NOMOVE | kQuietly);
}

void Win32MainWindow::set_outer_position(Point position) {
  SetWindowPos(window_, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | kQuietly);
}

std::optional<Rect> Win32MainWindow::monitor_work_area() {
  const auto answer = monitors_.current(window_);
  if (answer.answered) return answer.monitor ? std::optional(answer.monitor->work) : std::nullopt;
  const auto primary = monitors_.primary();
  return primary ? std::optional(primary->work) : std::nullopt;
}

std::optional<Rect> Win32MainWindow::monitor_rect() {
  const auto answer = monitors_.current(window_);
  // With the real queries, a failure and a window on no monitor both leave `monitor` empty, so
  // `answered` needs no check here.
  if (answer.monitor) return answer.monitor->full;
  const auto primary = monitors_.primary();
  return primary ? std::optional(primary->full) : std::nullopt;
}

}  // namespace zelvik
