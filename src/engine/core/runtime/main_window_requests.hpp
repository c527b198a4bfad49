#pragma once
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// The main window's visibility as code below the shell asks for it (the play
// command hides the window after a launch, the game watcher brings it back).
// The shell installs the real operations (MainWindowRequests, kept with the
// process's other shared state) when it sets the window up; until then, and
// in programs without a window, the requests do nothing.
void install_main_window_requests(MainWindowRequests requests);

// Callable from any thread; the window itself changes on the main thread.
void hide_main_window();
void show_main_window_if_hidden();

}  // namespace zelvik
