/*
 * Looks up programs by name and starts them without waiting for them to end. spawn_with_arg and
 * spawn_detached both go through start, which builds one command line and creates the process. A
 * failed start reaches the caller of spawn_detached as an error code and the caller of
 * spawn_with_arg as false.
 */
#include "platform/program_launch.hpp"

#include <windows.h>

#include <vector>

#include "platform/windows/command_line.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

std::span<const char* const> browser_programs() {
  static constexpr const char* kPrograms[] = {"chrome.exe", "msedge.exe", "firefox.exe", "browser.exe",
                                              "opera.exe",  "brave.exe",  "vivaldi.exe", "explorer.exe"};
  return kPrograms;
}

std::optional<std::filesystem::path> find_program(std::string_view name) {
  const std::wstring wide = windows::widen(name);
  std::vector<wchar_t> found(MAX_PATH);
  for (;;) {
    // The extension is added only when the name has none.
    const DWORD length =
        SearchPathW(nullptr, wide.c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0) return std::nullopt;
    if (length < found.size()) return std::filesystem::path(std::wstring(found.data(), length));
    // When the buffer is too small, the returned length is the size needed. The extra slot lets
    // the strict comparison above succeed on the next round.
    found.resize(length + 1);
  }
}

namespace {

// Starts the program without waiting for it and without handing it any handle of ours.
std::expected<int, std::error_code> start(const std::filesystem::path& program,
                                          const std::vector<std::string>& arguments, const wchar_t* folder,
                                          DWORD flags) {
  // Kept in a modifiable string because CreateProcessW may write into the command line it is
  // given.
  std::wstring line = windows::command_line(program, arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT,
                      nullptr, folder, &startup, &started)) {
    return std::unexpected(windows::last_error());
  }
  // Closing the handles does not end the program. It does mean that Windows may reuse the returned
  // id once the program has ended.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return static_cast<int>(started.dwProcessId);
}

}  // namespace

// With no folder given, the program starts in our current directory.
bool spawn_with_arg(const std::filesystem::path& program, const std::string& argument) {
  return start(program, {argument}, nullptr, 0).has_value();
}

// A process of its own console group, with no console of ours: it outlives us.
std::expected<int, std::error_code> spawn_detached(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& folder) {
  return start(program, arguments, folder.c_str(), DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP);
}

}  // namespace zelvik::platform
