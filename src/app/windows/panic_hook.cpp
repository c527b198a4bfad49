// The Windows program's panic hook (the Linux one: app/panic_hook.cpp).
#include "app/panic_hook.hpp"

#include <fmt/format.h>
#include <windows.h>

#include <array>
#include <cstdlib>

#include "app/panic_record.hpp"
#include "base/version.hpp"
#include "commands/dispatcher.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "platform/stack_trace.hpp"
#include "shell/win32/callback_guard.hpp"

namespace zelvik {
namespace {

std::string hook_version(kLauncherVersion);
LPTOP_LEVEL_EXCEPTION_FILTER previous_filter = nullptr;

// A processor exception nobody handled (an access violation, a stack
// overflow, …): recorded on the faulting thread, whose stack still holds the
// frames that led to it; then the process ends with the exception's code,
// without the system's crash dialog (the record is what tells of it).
LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* exception) {
  std::array<void*, 64> frames{};
  const size_t count = platform::capture_stack(frames.data(), frames.size());
  const PanicInfo info{
      fmt::format("исключение 0x{:08x}", static_cast<unsigned>(exception->ExceptionRecord->ExceptionCode)),
      std::string(kUnknownPlace), platform::describe_frames(frames.data(), count)};
  write_panic_report(hook_version, info);
  tell_stderr_of_panic(info, "в потоке");
  if (previous_filter) previous_filter(exception);
  return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void end_after_main_thread_panic(std::exception_ptr error) {
  record_panic(hook_version, error, "в главном потоке");
  std::_Exit(101);
}

void install_panic_hook(std::string_view version) {
  hook_version = std::string(version);
  WorkerPool::set_failure_handler(
      [](std::exception_ptr error) { record_panic(hook_version, error, "в задаче"); });
  command_dispatcher().set_panic_handler(
      [](std::exception_ptr error) { record_panic(hook_version, error, "в команде"); });
  // A window procedure or a web view handler answers an error and the program goes on.
  set_callback_failure_handler(
      [](std::exception_ptr error) { record_panic(hook_version, error, "в обработчике окна"); });
  std::set_terminate([] {
    record_panic(hook_version, std::current_exception(), "в потоке");
    std::_Exit(101);
  });
  previous_filter = SetUnhandledExceptionFilter(on_unhandled_exception);
}

}  // namespace zelvik
