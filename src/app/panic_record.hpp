#pragma once
#include <cstdint>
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
// Where a panic happened when nothing tells: a foreign exception, a signal,
// a processor exception.
inline constexpr std::string_view kUnknownPlace = "неизвестно:0";

// The record's text: version, system, place, message, then the call stack.
std::string panic_record_text(std::string_view version, const PanicInfo& info);

// Describes an exception that escaped to a boundary (a task, a thread, the loop).
PanicInfo panic_info(std::exception_ptr error);

// The name of a record: "crash-<seconds>.log", or "crash-<seconds>-<n>.log"
// for the n-th further record of that second.
std::string record_file_name(uint64_t seconds, uint64_t n);

// Writes one record into the folder `crashes` of the data folder. Every record
// gets a name of its own (record_file_name). Never fails outwardly; the path
// written, or empty when nothing could be written.
std::filesystem::path write_panic_report(std::string_view version, const PanicInfo& info);

// The usual message on standard error: where ("в задаче") the panic was met,
// its place and its message.
void tell_stderr_of_panic(const PanicInfo& info, std::string_view where);

// A panic met at a boundary: the record, then the usual message.
void record_panic(std::string_view version, std::exception_ptr error, std::string_view where);

}  // namespace zelvik
