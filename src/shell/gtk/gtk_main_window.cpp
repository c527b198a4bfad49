/*
 * Carries out the visibility and geometry operations on one GTK window. Callers work in physical
 * pixels and GTK in logical ones, so getters multiply by the scale and setters divide by it.
 * Several answers depend on the native GDK window, which exists only once the widget is realised;
 * before that they are empty or come from GTK's own record.
 */
#include "shell/gtk/gtk_main_window.hpp"

#include <algorithm>

namespace zelvik {
namespace {

// Negative sizes become 0 before the unsigned conversion, which would otherwise turn them into
// huge numbers. At scale 2 an area of 1920 by 1080 gives 3840 by 2160.
Rect physical(const GdkRectangle& area, int scale) {
  return {area.x * scale, area.y * scale, uint32_t(std::max(area.width, 0) * scale),
          uint32_t(std::max(area.height, 0) * scale)};
}

}  // namespace

// At least 1, since the setters divide by it.
int GtkMainWindow::scale() { return std::max(gtk_widget_get_scale_factor(GTK_WIDGET(window_)), 1); }

// The window manager's view of the window; empty before there is a native window to ask.
std::optional<GdkWindowState> GtkMainWindow::state() {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!native) return std::nullopt;
  return gdk_window_get_state(native);
}

void GtkMainWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void GtkMainWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }
void GtkMainWindow::minimize() { gtk_window_iconify(window_); }
void GtkMainWindow::unminimize() { gtk_window_deiconify(window_); }
// No event time is at hand here, so the current time stands in; the window manager may still
// decline to give the focus.
void GtkMainWindow::focus() { gtk_window_present_with_time(window_, GDK_CURRENT_TIME); }
void GtkMainWindow::set_always_on_top(bool on) { gtk_window_set_keep_above(window_, on); }

// Reads what is in force, not what set_always_on_top last asked for: the window manager may ignore
// or delay that request.
std::optional<bool> GtkMainWindow::is_always_on_top() {
  auto current = state();
  if (!current) return std::nullopt;
  return (*current & GDK_WINDOW_STATE_ABOVE) != 0;
}

// Tells whether the widget is shown, so a minimised window can still count as visible.
std::optional<bool> GtkMainWindow::is_visible() {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

std::optional<bool> GtkMainWindow::is_minimized() {
  auto current = state();
  if (!current) return std::nullopt;
  return (*current & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool GtkMainWindow::is_maximized() { return gtk_window_is_maximized(window_) != FALSE; }

// Unlike is_minimized, an unknown state is reported here as false.
bool GtkMainWindow::is_fullscreen() {
  auto current = state();
  return current && (*current & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

// Includes the window manager's frame, which is known only for a mapped window.
std::optional<Size> GtkMainWindow::outer_size() {
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
      native && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    return Size{uint32_t(frame.width * scale()), uint32_t(frame.height * scale())};
  }
  return inner_size();  // not on screen yet: no frame around it
}

std::optional<Size> GtkMainWindow::inner_size() {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // A size that is not positive is no answer and would not survive the unsigned conversion.
  if (width <= 0 || height <= 0) return std::nullopt;
  return Size{uint32_t(width * scale()), uint32_t(height * scale())};
}

std::optional<Point> GtkMainWindow::outer_position() {
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
      native && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(native, &frame);
    return Point{frame.x * scale(), frame.y * scale()};
  }
  // Off screen there are no frame extents, so GTK's own idea of the position is used.
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return Point{x * scale(), y * scale()};
}

// Division rounds down: at scale 2 a width of 1001 is set as 500 and reads back as 1000. The lower
// bound of 1 is there because GTK rejects a size of 0.
void GtkMainWindow::set_inner_size(Size size) {
  const int factor = scale();
  gtk_window_resize(window_, std::max(int(size.width) / factor, 1), std::max(int(size.height) / factor, 1));
}

void GtkMainWindow::set_outer_position(Point position) {
  // Division rounds towards zero, also for negative positions left of or above the origin: -3 at
  // scale 2 becomes -1.
  gtk_window_move(window_, position.x / scale(), position.y / scale());
}

GdkMonitor* GtkMainWindow::monitor() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_))) {
    return gdk_display_get_monitor_at_window(display, native);
  }
  // Can be null when the display has no primary monitor; monitor_area then returns nothing.
  return gdk_display_get_primary_monitor(display);
}

// `read` is the GDK getter that fills in the area, so the work area and the full rectangle share
// the lookup and the conversion.
std::optional<Rect> GtkMainWindow::monitor_area(void (*read)(GdkMonitor*, GdkRectangle*)) {
  GdkMonitor* on = monitor();
  if (!on) return std::nullopt;
  GdkRectangle area{};
  read(on, &area);
  // The monitor's own scale applies here, not the window's, because the rectangle belongs to the
  // monitor.
  return physical(area, gdk_monitor_get_scale_factor(on));
}

std::optional<Rect> GtkMainWindow::monitor_work_area() { return monitor_area(gdk_monitor_get_workarea); }
std::optional<Rect> GtkMainWindow::monitor_rect() { return monitor_area(gdk_monitor_get_geometry); }

}  // namespace zelvik
