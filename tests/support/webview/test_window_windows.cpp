/*
 * Makes a plain top-level window for tests and finds windows by class: both searches fill a
 * WindowSearch, pass its address through the system's enumeration to look_at, and return what that
 * left in found.
 */
#ifdef _WIN32
#include <iterator>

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
  // Null when the creation failed. DestroyWindow works only on the thread that created the window,
  // so the object must end there.
  if (handle_) DestroyWindow(handle_);
}

namespace {

struct WindowSearch {
  DWORD pid = 0;  // 0: the calling thread's windows
  std::wstring_view window_class;
  bool visible_only = false;
  HWND found = nullptr;
};

// TRUE moves on to the next window and FALSE ends the enumeration, so the first match wins.
BOOL CALLBACK look_at(HWND window, LPARAM out) {
  auto& search = *reinterpret_cast<WindowSearch*>(out);
  if (search.pid != 0) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search.pid) return TRUE;
  }
  wchar_t name[256] = {};
  GetClassNameW(window, name, int(std::size(name)));
  // The whole name must match, case included.
  if (!search.window_class.empty() && std::wstring_view(name) != search.window_class) return TRUE;
  if (search.visible_only && !IsWindowVisible(window)) return TRUE;
  search.found = window;
  return FALSE;
}

}  // namespace

HWND thread_window(std::wstring_view window_class, bool visible_only) {
  WindowSearch search{.window_class = window_class, .visible_only = visible_only};
  EnumThreadWindows(GetCurrentThreadId(), look_at, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND process_window(DWORD pid, std::wstring_view window_class, bool visible_only) {
  WindowSearch search{.pid = pid, .window_class = window_class, .visible_only = visible_only};
  // A pid of 0 would skip look_at's owner check and let another process's window match.
  EnumWindows(look_at, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace zelvik::test
#endif
