/*
 * Translates a path through a function that Wine's kernel32 exports, and starts a program from a
 * command line that may contain such names, without waiting for it.
 */
#ifdef _WIN32
#include <windows.h>

#include <stdexcept>

#include "support/files/linux_side.hpp"

namespace zelvik::test {

namespace {

using UnixNameFn = char*(__cdecl*)(const wchar_t*);

}  // namespace

std::wstring linux_name(const std::filesystem::path& path) {
  // Through void*: a FARPROC converts to no other function type directly.
  const auto to_unix = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) throw std::runtime_error("a Linux name exists only under Wine");
  char* name = to_unix(std::filesystem::absolute(path).c_str());
  if (!name) throw std::runtime_error("no Linux name for " + path.string());
  const std::string bytes = name;
  // Copied above first, because the name lies on the process heap and is freed here.
  HeapFree(GetProcessHeap(), 0, name);
  std::wstring wide;
  // One wide character per byte. Without the unsigned step a signed char 0xC3 would widen to
  // 0xFFC3, not 0x00C3.
  for (const char c : bytes) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

bool start_linux_program(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, hence the by-value string and its mutable
  // data().
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace zelvik::test
#endif
