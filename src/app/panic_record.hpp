#pragma once
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace zelvik {

// What one crash record says about a panic.
struct PanicInfo {
  std::string message;   // the exception's text, or kPanicWithoutMessage
  std::string location;  // "file:line"
  std::string backtrace;
};

inline constexpr std::string_view kPanicWithoutMessage = "паника без сообщения";

// The record's text: version, system, place, message, then the call stack.
std::string panic_record_text(std::string_view version, const PanicInfo& info);

// Describes an exception that escaped to a boundary (a task, a thread, the loop).
PanicInfo panic_info(std::exception_ptr error);

// Writes one record into the folder `crashes` of the data folder. Every record
// gets a name of its own: "crash-<seconds>.log", or "crash-<seconds>-<n>.log"
// when a record of that second exists already. Never fails outwardly; the path
// written, or empty when nothing could be written.
std::filesystem::path write_panic_report(std::string_view version, const PanicInfo& info);

// From now on every panic leaves a record:
// - an exception escaping a worker task is recorded and the process goes on;
// - one escaping a command body is recorded and the call is answered as a
//   failure (the process's command dispatcher);
// - one escaping a main-thread job or the event loop, or a thread's top, is
//   recorded and the process ends with code 101;
// - a fatal signal is recorded with async-signal-safe writes, then ends the
//   process as the signal would.
// The usual message still goes to standard error after each record.
void install_panic_hook(std::string_view version);

// A panic reached the top of the main thread: record it, end with 101.
[[noreturn]] void end_after_main_thread_panic(std::exception_ptr error);

}  // namespace zelvik
