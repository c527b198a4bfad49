#pragma once

namespace zelvik::platform {

// Ends this process at once with `exit_code`. The standard streams are
// flushed first; nothing else is torn down: no destructor of a static object
// runs, so threads that are still working (a game's output reader, a job
// that did not end in time) never touch an object that is gone. Whatever
// must not be lost is written atomically before this. A build with the leak
// checker runs its check here, as a normal end would.
[[noreturn]] void end_process(int exit_code);

}  // namespace zelvik::platform
