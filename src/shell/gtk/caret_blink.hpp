#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace zelvik {

// The text caret of the page stops blinking once the player has left the
// window alone for the desktop's blink time-out (gtk-cursor-blink-timeout),
// as the desktop's own text fields do, and blinks again on the next key or
// button press or when the window comes back into focus. WebKit blinks the
// caret by the desktop's blink time but knows no time-out, and every blink is
// a repaint of the page: the caret of an autofocused field would otherwise
// keep the web process busy for as long as the window stays open.
void stop_caret_blinking_when_idle(GtkWindow* window, WebKitWebView* view);

}  // namespace zelvik
