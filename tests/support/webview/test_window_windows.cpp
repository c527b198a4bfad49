#ifdef _WIN32
#include "support/webview/test_window.hpp"

namespace zelvik::test {

TestWindow::TestWindow(DWORD style, int width, int height) {
  WNDCLASSW kind{};
  kind.lpfnWndProc = DefWindowProcW;
  kind.hInstance = GetModuleHandleW(nullptr);
  kind.lpszClassName = L"zelvik-test-window";
  RegisterClassW(&kind);  // fails harmlessly the second time
  handle_ = CreateWindowExW(0, kind.lpszClassName, L"main", style, 0, 0, width, height, nullptr, nullptr,
                            kind.hInstance, nullptr);
}

TestWindow::~TestWindow() {
  if (handle_) DestroyWindow(handle_);
}

}  // namespace zelvik::test
#endif
