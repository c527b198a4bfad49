// A small Windows program the platform tests start in place of /bin/sh:
//   test_child exit N          ends with code N
//   test_child args ...        prints each argument as it arrived, one a line (UTF-8)
//   test_child -D... ...       the same with every argument: a stand-in for Java
//   test_child started MODE …  prints "started", then does what MODE says
//   test_child env NAME        prints the variable's value
//   test_child cwd             prints the current folder
//   test_child sleep           waits until it is ended
//   test_child tree N          starts N copies of itself that sleep, prints
//                              their process ids, one a line, then sleeps
//   test_child lock FILE       takes platform::FileLock on FILE, prints
//                              "locked" (then sleeps) or "refused" (then ends)
//   test_child -version        a Java's answer: copies java-version.txt from
//                              beside the program to standard error
//   test_child linger MS [FILE]  prints "started", waits MS milliseconds,
//                              makes FILE (when given) and ends
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file_lock.hpp"

namespace {

void print_line(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  bytes += '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr || count < 2) return 100;
  if (std::wstring(argv[1]) == L"started") {
    print_line(L"started");
    ++argv;
    --count;
    if (count < 2) return 100;
  }
  const std::wstring mode = argv[1];
  if (mode == L"exit" && count > 2) return _wtoi(argv[2]);
  if (mode == L"args" || mode.starts_with(L"-D")) {
    for (int i = mode == L"args" ? 2 : 1; i < count; ++i) print_line(argv[i]);
    return 0;
  }
  if (mode == L"env" && count > 2) {
    wchar_t value[32767];
    const DWORD length = GetEnvironmentVariableW(argv[2], value, 32767);
    print_line(length > 0 ? std::wstring(value, length) : L"(unset)");
    return 0;
  }
  if (mode == L"-version") {
    wchar_t self[MAX_PATH];
    std::wstring file(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
    file = file.substr(0, file.find_last_of(L'\\') + 1) + L"java-version.txt";
    HANDLE text = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (text == INVALID_HANDLE_VALUE) return 102;
    char bytes[4096];
    DWORD got = 0;
    ReadFile(text, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(text);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), bytes, got, &written, nullptr);
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t folder[MAX_PATH];
    print_line(std::wstring(folder, GetCurrentDirectoryW(MAX_PATH, folder)));
    return 0;
  }
  if (mode == L"sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"lock" && count > 2) {
    const auto lock = zelvik::platform::FileLock::try_lock(std::filesystem::path(argv[2]));
    if (!lock || !*lock) {
      print_line(L"refused");
      return 1;
    }
    print_line(L"locked");
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"tree" && count > 2) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    for (int i = 0; i < _wtoi(argv[2]); ++i) {
      std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION started{};
      if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        return 101;
      }
      print_line(std::to_wstring(started.dwProcessId));
      CloseHandle(started.hThread);
      CloseHandle(started.hProcess);
    }
    Sleep(INFINITE);
    return 0;
  }
  if (mode == L"linger" && count > 2) {
    print_line(L"started");
    Sleep(static_cast<DWORD>(_wtoi(argv[2])));
    if (count > 3) {
      HANDLE file = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) return 102;
      CloseHandle(file);
    }
    return 0;
  }
  return 100;
}
