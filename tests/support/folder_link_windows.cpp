#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/file_system.hpp"
#include "support/file_gone.hpp"
#include "support/folder_link.hpp"

namespace zelvik::test {

namespace {

// Wine's own export: the Linux name of a Windows path.
using UnixNameFn = char*(__cdecl*)(const wchar_t*);

std::wstring unix_name(const std::filesystem::path& path) {
  // Through void*: a FARPROC converts to no other function type directly.
  const auto to_unix = reinterpret_cast<UnixNameFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!to_unix) throw std::runtime_error("folder links are made only under Wine");
  char* name = to_unix(std::filesystem::absolute(path).c_str());
  if (!name) throw std::runtime_error("no Linux name for " + path.string());
  const std::string narrow = name;
  HeapFree(GetProcessHeap(), 0, name);
  std::wstring wide;
  for (const char c : narrow) wide += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return wide;
}

// Starts a Linux program under Wine; nothing to wait for (see below).
bool start_linux_program(std::wstring command) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace

void make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  // The tests' folders have ASCII Linux names, so the bytes pass as they are.
  if (!start_linux_program(L"Z:\\bin\\ln -s \"" + unix_name(target) + L"\" \"" + unix_name(link) + L"\"")) {
    throw std::runtime_error("ln did not start");
  }
  // Wine starts a Linux program without a process to wait for: the link's
  // name showing in its folder is the sign that ln has made it. A link to a
  // missing folder never shows under Wine.
  if (std::filesystem::exists(target) && !wait_until_there(link, std::chrono::seconds(30))) {
    throw std::runtime_error("ln made no link at " + link.string());
  }
}

bool links_are_entries_of_their_own() {
  return !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
}

void remove_test_tree(const std::filesystem::path& path) {
  if (!platform::remove_tree(path) || links_are_entries_of_their_own()) return;
  try {
    start_linux_program(L"Z:\\bin\\rm -rf \"" + unix_name(path) + L"\"");
  } catch (const std::runtime_error&) {
    // Left in the temp folder: a cleanup never fails a test.
  }
}

}  // namespace zelvik::test
#endif
