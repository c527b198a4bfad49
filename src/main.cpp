#include <cstdio>

// Until the desktop shell exists the program only says what it is.
int main() {
  std::puts("Зельвик РП launcher 1.0.6: the window is not built yet.");
  return 0;
}
