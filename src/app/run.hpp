#pragma once

namespace zelvik {

// The whole life of the process: builds the application context, becomes the
// single instance (or hands over to the running one and ends with 0, or ends
// with 1 when the running one takes nothing over), shows the window "main"
// and runs the event loop. Once the window is gone it stops the background
// work, waits a bounded time for it, and ends the process with the loop's
// exit code; it returns only when it ends before the window exists.
int run(int argc, char** argv);

}  // namespace zelvik
