#include "shell/gtk/caret_blink.hpp"

namespace zelvik {
namespace {

// The blink time while the caret rests: one blink a day. (Switching blinking
// off altogether makes WebKit repaint the caret without pause.)
constexpr gint kRestingBlinkTimeMs = 24 * 60 * 60 * 1000;
// How long the page's view stays out of focus while the caret is restarted.
constexpr guint kRefocusDelayMs = 50;

struct CaretBlink {
  GtkWindow* window;
  WebKitWebView* view;
  gint blink_time_ms;  // the desktop's
  gint timeout_s;      // the desktop's
  guint timer = 0;
  guint refocus = 0;
  bool resting = false;
};

void send_focus_change(GtkWidget* widget, bool in) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return;
  GdkEvent* event = gdk_event_new(GDK_FOCUS_CHANGE);
  event->focus_change.window = GDK_WINDOW(g_object_ref(window));
  event->focus_change.in = in ? TRUE : FALSE;
  gtk_widget_send_focus_change(widget, event);
  gdk_event_free(event);
}

gboolean rest(gpointer data) {
  auto& blink = *static_cast<CaretBlink*>(data);
  blink.timer = 0;
  // A window that is hidden, minimised or behind another shows no caret, and
  // each change of the blink time makes WebKit's web process apply all the
  // desktop's settings again (10-30 ms of work): leave the pace alone then.
  // When the window gets the focus back the time-out starts anew (wake).
  if (!gtk_widget_get_visible(GTK_WIDGET(blink.window)) || !gtk_window_is_active(blink.window)) {
    return G_SOURCE_REMOVE;
  }
  blink.resting = true;
  g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", kRestingBlinkTimeMs, nullptr);
  // The caret's next blink was set by the old time: it may come at an "off"
  // and then last a day. Taking the view's focus away and giving it back
  // shows the caret again under the new time. (The page sees the window lose
  // and regain focus; it does not listen to that.)
  GtkWidget* view = GTK_WIDGET(blink.view);
  if (gtk_window_is_active(blink.window) && gtk_widget_has_focus(view) && blink.refocus == 0) {
    send_focus_change(view, false);
    blink.refocus = g_timeout_add(
        kRefocusDelayMs,
        +[](gpointer data) -> gboolean {
          auto& blink = *static_cast<CaretBlink*>(data);
          blink.refocus = 0;
          // The focus-out sent above cleared the view's own focus flag: whether
          // it still holds the window's focus is the window's to say. (Left
          // out, the field would stay unfocused, its caret gone, while the
          // keys still reach it.)
          GtkWidget* view = GTK_WIDGET(blink.view);
          if (gtk_widget_is_focus(view) && gtk_window_is_active(blink.window)) send_focus_change(view, true);
          return G_SOURCE_REMOVE;
        },
        &blink);
  }
  return G_SOURCE_REMOVE;
}

// The player did something: the caret blinks for another time-out.
void wake(CaretBlink& blink) {
  if (blink.resting) {
    blink.resting = false;
    g_object_set(gtk_settings_get_default(), "gtk-cursor-blink-time", blink.blink_time_ms, nullptr);
  }
  if (blink.timer != 0) g_source_remove(blink.timer);
  blink.timer = g_timeout_add_seconds(static_cast<guint>(blink.timeout_s), rest, &blink);
}

gboolean on_input(GtkWidget*, GdkEvent*, gpointer data) {
  wake(*static_cast<CaretBlink*>(data));
  return FALSE;  // the event goes on to the page
}

void forget(gpointer data) {
  auto* blink = static_cast<CaretBlink*>(data);
  if (blink->timer != 0) g_source_remove(blink->timer);
  if (blink->refocus != 0) g_source_remove(blink->refocus);
  delete blink;
}

}  // namespace

void stop_caret_blinking_when_idle(GtkWindow* window, WebKitWebView* view) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean blinks = FALSE;
  gint time_ms = 0;
  gint timeout_s = 0;
  g_object_get(settings, "gtk-cursor-blink", &blinks, "gtk-cursor-blink-time", &time_ms,
               "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  // A desktop whose carets do not blink, or blink for ever, is left as it is.
  if (!blinks || timeout_s <= 0 || timeout_s == G_MAXINT) return;
  auto* blink =
      new CaretBlink{.window = window, .view = view, .blink_time_ms = time_ms, .timeout_s = timeout_s};
  // Set before WebKit's own handlers, so that the caret restarted by a key or
  // a click already blinks at the desktop's pace.
  g_signal_connect(view, "key-press-event", G_CALLBACK(on_input), blink);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_input), blink);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_input), blink);
  g_object_set_data_full(G_OBJECT(view), "zelvik-caret-blink", blink, forget);
  wake(*blink);
}

}  // namespace zelvik
