#pragma once
#ifdef _WIN32
#include <windows.h>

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

}  // namespace zelvik::test
#endif
