#pragma once

namespace zelvik {

// The whole life of the process: builds the application context, becomes the
// single instance (or hands over to the running one and ends with 0), shows the
// window "main" and runs the event loop. Returns the process's exit code.
int run(int argc, char** argv);

}  // namespace zelvik
