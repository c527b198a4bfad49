#include "shell/win32/webview_refresh.hpp"

namespace zelvik {

void refresh_webview_controller(ICoreWebView2Controller* controller, bool visible, const RECT& bounds) {
  HWND parent = nullptr;
  if (!controller || FAILED(controller->get_ParentWindow(&parent)) || !parent) return;
  controller->put_Bounds(bounds);
  controller->NotifyParentWindowPositionChanged();
  controller->put_IsVisible(visible ? TRUE : FALSE);
  // 0x37: no size, no move, no z-order, no activation, the frame changed.
  SetWindowPos(parent, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

}  // namespace zelvik
