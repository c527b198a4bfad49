// A small Windows program the platform tests start in place of /bin/sh: its
// first argument names a mode (the table `kModes` below, each with its usage),
// optionally after "started", which prints "started" first. With no known
// mode it prints the usages to standard error and ends with code 100.
//
// A copy of it with NAME.stand-in beside it (NAME being the copy's own file
// name) is a stand-in for Java whatever its arguments: support/game/java_stand_in.hpp
// writes the two files, `java_stand_in` below reads them.

// shellapi.h needs windows.h first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file_lock.hpp"

namespace {

// The mode's word and what follows it.
using Args = std::span<wchar_t* const>;

void print_line(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), bytes.data(), size, nullptr,
                      nullptr);
  bytes += '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
            nullptr);
}

std::wstring own_path() {
  wchar_t self[MAX_PATH];
  return std::wstring(self, GetModuleFileNameW(nullptr, self, MAX_PATH));
}

int exit_with(Args args) { return _wtoi(args[1]); }

int print_args(Args args) {
  for (const wchar_t* arg : args.subspan(1)) print_line(arg);
  return 0;
}

// Copies the file named by `path` to `stream`, as it is; false when it cannot be read.
bool copy_file_to(const wchar_t* path, DWORD stream) {
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    DWORD written = 0;
    WriteFile(GetStdHandle(stream), buffer, got, &written, nullptr);
  }
  CloseHandle(file);
  return true;
}

int print_files(Args args) {
  if (!copy_file_to(args[1], STD_OUTPUT_HANDLE) || !copy_file_to(args[2], STD_ERROR_HANDLE)) return 102;
  return _wtoi(args[3]);
}

int print_java_args(Args args) {
  for (const wchar_t* arg : args) print_line(arg);
  return 0;
}

int print_env(Args args) {
  wchar_t value[32767];
  const DWORD length = GetEnvironmentVariableW(args[1], value, 32767);
  print_line(length > 0 ? std::wstring(value, length) : L"(unset)");
  return 0;
}

// The whole file, or nothing when it cannot be read.
std::optional<std::string> read_all(const std::wstring& file) {
  HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(handle, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(handle);
  return bytes;
}

std::wstring wide(std::string_view utf8) {
  std::wstring out(utf8.size(), L'\0');
  out.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                     out.data(), static_cast<int>(out.size()))));
  return out;
}

// Returns once `gate` is there (a full path, or one below the current folder).
bool wait_for_file(const std::wstring& gate) {
  const size_t slash = gate.find_last_of(L"\\/");
  const std::wstring folder = slash == std::wstring::npos ? L"." : gate.substr(0, slash);
  // Watched first, looked at second: a gate opened in between is not missed.
  const HANDLE watch = FindFirstChangeNotificationW(folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
  if (watch == INVALID_HANDLE_VALUE) return false;
  bool there = true;
  while (GetFileAttributesW(gate.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (WaitForSingleObject(watch, INFINITE) != WAIT_OBJECT_0 || !FindNextChangeNotification(watch)) {
      there = false;
      break;
    }
  }
  FindCloseChangeNotification(watch);
  return there;
}

// A game: what fixture-game.txt in the current folder (the game's folder)
// says, a line each, then the end with 0:
//   print TEXT   TEXT as a line of its standard output
//   wait FILE    until FILE (below the game's folder) is there
//   sleep MS     MS milliseconds (a game that prints at a pace)
//   exit N       ends with code N
int fixture_game() {
  const std::string script = read_all(L"fixture-game.txt").value_or("");
  std::string_view rest = script;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("print ")) {
      const std::string text = std::string(line.substr(6)) + "\n";
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
                nullptr);
    } else if (line.starts_with("wait ")) {
      if (!wait_for_file(wide(line.substr(5)))) return 102;
    } else if (line.starts_with("sleep ")) {
      Sleep(static_cast<DWORD>(std::atoi(std::string(line.substr(6)).c_str())));
    } else if (line.starts_with("exit ")) {
      return std::atoi(std::string(line.substr(5)).c_str());
    }
  }
  return 0;
}

// A Java: NAME.stand-in holds a line for each thing it does beyond answering
// "-version" with NAME.version on standard error and ending with 0:
//   counter FILE   every start appends a line to FILE (UTF-8 path)
//   answer-hangs   after the answer it sleeps until it is ended
//   game-runs-on   started otherwise (a game), it sleeps until it is ended
//   game-prints TEXT  started as a game, it first prints TEXT and a line feed
// Started otherwise without game-runs-on, it is the fixture game (above).
int java_stand_in(Args args) {
  const std::wstring self = own_path();
  const auto description = read_all(self + L".stand-in");
  if (!description) return 102;
  bool answer_hangs = false;
  bool game_runs_on = false;
  std::string game_prints;
  std::string_view rest = *description;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line == "answer-hangs") answer_hangs = true;
    if (line == "game-runs-on") game_runs_on = true;
    if (line.starts_with("game-prints ")) game_prints = std::string(line.substr(12)) + "\n";
    if (line.starts_with("counter ")) {
      HANDLE counter = CreateFileW(wide(line.substr(8)).c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
      if (counter == INVALID_HANDLE_VALUE) return 102;
      DWORD written = 0;
      WriteFile(counter, "run\n", 4, &written, nullptr);
      CloseHandle(counter);
    }
  }
  if (!args.empty() && std::wstring_view(args[0]) == L"-version") {
    const auto version = read_all(self + L".version");
    if (!version) return 102;
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), version->data(), static_cast<DWORD>(version->size()), &written,
              nullptr);
    if (answer_hangs) Sleep(INFINITE);
    return 0;
  }
  if (!game_prints.empty()) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), game_prints.data(), static_cast<DWORD>(game_prints.size()),
              &written, nullptr);
  }
  if (game_runs_on) Sleep(INFINITE);
  return fixture_game();
}

int print_cwd(Args) {
  wchar_t folder[MAX_PATH];
  print_line(std::wstring(folder, GetCurrentDirectoryW(MAX_PATH, folder)));
  return 0;
}

int sleep_forever(Args) {
  Sleep(INFINITE);
  return 0;
}

int hold_lock(Args args) {
  const auto lock = zelvik::platform::FileLock::try_lock(std::filesystem::path(args[1]));
  if (!lock || !*lock) {
    print_line(L"refused");
    return 1;
  }
  print_line(L"locked");
  Sleep(INFINITE);
  return 0;
}

int start_tree(Args args) {
  const std::wstring self = own_path();
  for (int i = 0; i < _wtoi(args[1]); ++i) {
    std::wstring line = L"\"" + self + L"\" sleep";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &started)) {
      return 101;
    }
    print_line(std::to_wstring(started.dwProcessId));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
  Sleep(INFINITE);
  return 0;
}

// A copy of itself in mode "gate", on the same standard output and in the
// same job (a child the game leaves behind).
int leave_child(Args args) {
  const std::wstring self = own_path();
  std::wstring line = L"\"" + self + L"\" gate \"" + args[1] + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(self.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &started)) {
    return 101;
  }
  print_line(std::to_wstring(started.dwProcessId));
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return 0;
}

int wait_at_gate(Args args) {
  if (!wait_for_file(args[1])) return 102;
  print_line(L"alive");
  return 0;
}

int record_link(Args args) {
  // How many follow, so that a reader knows a whole record from a part.
  std::string bytes = std::to_string(args.size()) + "\n";
  for (const wchar_t* arg : args) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, arg, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');  // its NUL ends it
    WideCharToMultiByte(CP_UTF8, 0, arg, -1, utf8.data(), size, nullptr, nullptr);
    bytes += utf8;
  }
  const std::wstring self = own_path();
  const std::wstring folder = self.substr(0, self.find_last_of(L'\\') + 1);
  const std::wstring part = folder + L"args.part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 102;
  DWORD written = 0;
  const bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                     written == bytes.size();
  CloseHandle(file);
  if (!whole || !MoveFileExW(part.c_str(), (folder + L"args").c_str(), MOVEFILE_REPLACE_EXISTING)) return 102;
  return 0;
}

int linger(Args args) {
  print_line(L"started");
  Sleep(static_cast<DWORD>(_wtoi(args[1])));
  if (args.size() > 2) {
    HANDLE file = CreateFileW(args[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 102;
    CloseHandle(file);
  }
  return 0;
}

struct Mode {
  std::wstring_view name;  // a name ending in '*' matches every word it begins
  size_t needed;           // arguments the mode needs after its word
  int (*run)(Args);
  std::string_view usage;
  std::string_view does;
};

constexpr auto kModes = std::to_array<Mode>({
    {L"exit", 1, exit_with, "exit N", "ends with code N"},
    {L"args", 0, print_args, "args ...", "prints each argument as it arrived, one a line (UTF-8)"},
    {L"print", 3, print_files, "print OUT ERR N",
     "copies file OUT to standard output and file ERR to standard error, ends with code N"},
    {L"-D*", 0, print_java_args, "-D... ...", "the same with every argument: a stand-in for Java"},
    {L"env", 1, print_env, "env NAME", "prints the variable's value, or (unset)"},
    {L"cwd", 0, print_cwd, "cwd", "prints the current folder"},
    {L"sleep", 0, sleep_forever, "sleep", "waits until it is ended"},
    {L"tree", 1, start_tree, "tree N",
     "starts N copies of itself that sleep, prints their ids, one a line, sleeps"},
    {L"lock", 1, hold_lock, "lock FILE",
     "takes FileLock on FILE: prints \"locked\" and sleeps, or \"refused\""},
    {L"linger", 1, linger, "linger MS [FILE]",
     "prints \"started\", waits MS ms, makes FILE (when given), ends"},
    {L"leave", 1, leave_child, "leave GATE",
     "starts a copy of itself in mode gate on its own output, prints its id, ends with 0"},
    {L"gate", 1, wait_at_gate, "gate FILE", "waits until FILE is there, prints \"alive\""},
    {L"https:*", 0, record_link, "https:... ...",
     "a stand-in for a browser: their count and a line feed, then its arguments, each ended by NUL, into "
     "\"args\" beside itself"},
});

bool matches(std::wstring_view name, std::wstring_view word) {
  if (name.ends_with(L'*')) return word.starts_with(name.substr(0, name.size() - 1));
  return word == name;
}

int usage() {
  std::fputs(
      "test_child [started] MODE ..., where MODE is one of (a copy with NAME.stand-in beside it is a "
      "Java):\n",
      stderr);
  for (const Mode& mode : kModes)
    std::fprintf(stderr, "  %-18.*s %.*s\n", static_cast<int>(mode.usage.size()), mode.usage.data(),
                 static_cast<int>(mode.does.size()), mode.does.data());
  return 100;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return usage();
  Args args(argv + 1, static_cast<size_t>(count > 0 ? count - 1 : 0));
  if (GetFileAttributesW((own_path() + L".stand-in").c_str()) != INVALID_FILE_ATTRIBUTES)
    return java_stand_in(args);
  if (!args.empty() && std::wstring_view(args[0]) == L"started") {
    print_line(L"started");
    args = args.subspan(1);
  }
  if (args.empty()) return usage();
  for (const Mode& mode : kModes) {
    if (matches(mode.name, args[0])) return args.size() > mode.needed ? mode.run(args) : usage();
  }
  return usage();
}
