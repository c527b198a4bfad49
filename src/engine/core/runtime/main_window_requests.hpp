#pragma once
#include <functional>

namespace zelvik {

// The main window's visibility as code below the shell asks for it (the play
// command hides the window after a launch, the game watcher brings it back).
// The shell installs the real operations when it sets the window up; until
// then, and in programs without a window, the requests do nothing.
struct MainWindowRequests {
  std::function<void()> hide;
  std::function<void()> show_if_hidden;
};

void install_main_window_requests(MainWindowRequests requests);

// Callable from any thread; the window itself changes on the main thread.
void hide_main_window();
void show_main_window_if_hidden();

}  // namespace zelvik
