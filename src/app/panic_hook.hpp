#pragma once
#include <exception>
#include <string_view>

namespace zelvik {

// From now on every panic leaves a crash record (app/panic_record.hpp):
// - an exception escaping a worker task is recorded and the process goes on;
// - one escaping a command body is recorded and the call is answered as a
//   failure (the process's command dispatcher);
// - one escaping a main-thread job or the event loop, or a thread's top, is
//   recorded and the process ends with code 101;
// - a fatal signal is recorded, then ends the process as it would have; on
//   Windows a processor exception nobody handles is recorded and ends the
//   process with the exception's code.
// The usual message still goes to standard error after each record.
void install_panic_hook(std::string_view version);

// A panic reached the top of the main thread: record it, end with 101.
[[noreturn]] void end_after_main_thread_panic(std::exception_ptr error);

}  // namespace zelvik
