#pragma once
#include <WebView2.h>
#include <windows.h>

namespace zelvik {

// After a display change: the web view takes its place in its window again
// (`bounds`, in the window's client coordinates), hears that its window
// moved, takes the visibility given, and the window's frame is recalculated
// and repainted without moving, sizing, reordering or activating it. Each failure is dropped; without its
// parent window nothing is done. Main thread.
void refresh_webview_controller(ICoreWebView2Controller* controller, bool visible, const RECT& bounds);

}  // namespace zelvik
