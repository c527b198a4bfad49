#pragma once
#ifdef _WIN32
#include <windows.h>

#include <string_view>

namespace zelvik::test {

// A real top-level window of the calling thread (Windows only), with the
// system's default procedure: what the shell's code acts on in place of the
// launcher's window. Destroyed at the end.
class TestWindow {
 public:
  explicit TestWindow(DWORD style = WS_OVERLAPPEDWINDOW, int width = 400, int height = 300);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  HWND handle() const { return handle_; }

 private:
  HWND handle_;
};

// The calling thread's first window of the class `window_class` (a visible
// one only, with `visible_only`), or nullptr: a message box is "#32770".
HWND thread_window(std::wstring_view window_class, bool visible_only = false);
// The same among the top-level windows of the process `pid` (any class where
// `window_class` is empty).
HWND process_window(DWORD pid, std::wstring_view window_class = {}, bool visible_only = false);

}  // namespace zelvik::test
#endif
