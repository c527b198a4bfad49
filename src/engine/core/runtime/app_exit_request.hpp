#pragma once
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// The application's end as code below the shell asks for it (an installed
// update ends the launcher once the new one runs). The shell installs the
// real operation when it sets up; until then, and in programs without a
// window, a request does nothing.
void install_app_exit_request(AppExitFn request);

// Callable from any thread; the event loop ends on the main thread.
void request_app_exit(int exit_code);

}  // namespace zelvik
