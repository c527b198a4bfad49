/*
 * Starts a child with its standard output, and on request its standard input, on anonymous pipes,
 * and talks to it line by line. Both constructors go through start(), which fills the process and
 * pipe handles that the other methods use and the destructor closes. Reading blocks until the
 * child writes or the pipe ends, so the timed read ends the child to get its reader thread back.
 * ProcessWatch opens a handle of its own from a pid and does not depend on the object that started
 * the process.
 */
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/utf8_path.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik::test {

namespace {

// Adds the quotes without escaping anything, so a word must hold no quote and not end in a
// backslash.
std::wstring quoted(const std::string& text) {
  std::wstring wide = utf8_path(text).native();
  return L"\"" + wide + L"\"";
}

[[noreturn]] void fail_with_last_error(const char* what) {
  throw std::runtime_error(std::string(what) + ": Windows error " + std::to_string(GetLastError()));
}

}  // namespace

// The arguments are simple words in these tests; each is quoted as a whole.
SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv,
                               const std::optional<std::vector<std::string>>& environment) {
  start(argv, environment, false);
}

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv, PipedInput) {
  start(argv, std::nullopt, true);
}

void SpawnedProcess::start(const std::vector<std::string>& argv,
                           const std::optional<std::vector<std::string>>& environment, bool piped_input) {
  // Makes both ends of a new pipe inheritable; the end kept here is then taken out of inheritance,
  // so the child receives its own end alone.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) fail_with_last_error("CreatePipe");
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (piped_input) {
    HANDLE ours = nullptr;
    if (!CreatePipe(&input, &ours, &inherit, 0)) fail_with_last_error("CreatePipe");
    // If the child inherited this writing end too, it would hold its own input open and not see
    // the end of it when ours closes.
    SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0);
    stdin_ = ours;
  }
  // CreateProcessW takes one command line: the words a and b become "a" "b", each in its quotes
  // with a space between.
  std::wstring line;
  for (const auto& word : argv) line += (line.empty() ? L"" : L" ") + quoted(word);
  std::wstring block;
  // The block is a run of NUL-ended entries closed by one more NUL: A=1 and B=2 give A=1\0B=2\0\0.
  if (environment) {
    for (const auto& entry : *environment) block += utf8_path(entry).native() + L'\0';
    block += L'\0';
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = input;
  PROCESS_INFORMATION started{};
  // No console of its own: under Wine a console without a window is served by
  // a conhost.exe that keeps the test's standard error open, and when the
  // child is ended right after its start that conhost can stay on for good,
  // so that ctest waits for the output until its time limit.
  const BOOL ok = CreateProcessW(utf8_path(argv.at(0)).c_str(), line.data(), nullptr, nullptr, TRUE,
                                 CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS,
                                 environment ? block.data() : nullptr, nullptr, &startup, &started);
  // The child has its own copy by now. With ours still open, a read would not report the end of
  // the output after the child has gone.
  CloseHandle(write);
  if (piped_input) CloseHandle(input);
  if (!ok) {
    CloseHandle(read);
    fail_with_last_error("CreateProcessW");
  }
  CloseHandle(started.hThread);
  pid_ = static_cast<pid_t>(started.dwProcessId);
  // Holding this handle also keeps Windows from giving the pid to another process.
  process_ = started.hProcess;
  stdout_ = read;
}

SpawnedProcess::~SpawnedProcess() {
  constexpr DWORD kEndLimitMs = 30000;
  if (!reaped_) {
    // TerminateProcess only requests the end, so the wait follows. A child that outlasts it is
    // reported as a test failure, since a destructor must not throw.
    TerminateProcess(process_, 1);
    if (WaitForSingleObject(process_, kEndLimitMs) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the child " << pid_ << " still ran " << kEndLimitMs << " ms after it was ended";
    }
  }
  CloseHandle(process_);
  CloseHandle(stdout_);
  if (stdin_) CloseHandle(stdin_);
}

bool SpawnedProcess::write_line(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  DWORD written = 0;
  // False as well when the child was started without a piped input or when not all bytes were
  // taken.
  return stdin_ && WriteFile(stdin_, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::optional<int> SpawnedProcess::wait_exit(std::chrono::milliseconds limit) const {
  if (WaitForSingleObject(process_, DWORD(limit.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return int(code);
}

std::string SpawnedProcess::read_line() {
  std::string line;
  char c = 0;
  DWORD got = 0;
  while (ReadFile(stdout_, &c, 1, &got, nullptr) && got == 1 && c != '\n') line += c;
  // A child writing in text mode ends its lines with CR LF; dropping the CR gives the same text as
  // on Linux.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> SpawnedProcess::read_line(std::chrono::milliseconds limit) {
  // A read of an anonymous pipe cannot be given a time-out: it runs on a
  // thread of its own, and the child's end (closing the pipe) ends it.
  struct Line {
    std::mutex mutex;
    std::condition_variable read;
    std::optional<std::string> text;
  };
  // Holds the result and its lock for both threads. The join below comes before every return, so
  // the reader does not outlive this object either.
  auto line = std::make_shared<Line>();
  std::thread reader([this, line] {
    std::string text = read_line();
    std::lock_guard lock(line->mutex);
    line->text = std::move(text);
    line->read.notify_all();
  });
  bool in_time = false;
  {
    std::unique_lock lock(line->mutex);
    // The predicate covers a line that arrived before the wait began, as well as spurious
    // wake-ups.
    in_time = line->read.wait_for(lock, limit, [&] { return line->text.has_value(); });
  }
  // Must come before the join: the reader may still be blocked in ReadFile, and the child's end
  // releases it. Text that arrives after the limit is dropped.
  if (!in_time) TerminateProcess(process_, 1);
  reader.join();
  if (!in_time) return std::nullopt;
  return line->text;
}

ProcessWatch::ProcessWatch(pid_t pid)
    : process_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
  if (process_ == nullptr) fail_with_last_error("OpenProcess");
}

ProcessWatch::~ProcessWatch() { CloseHandle(process_); }

bool ProcessWatch::wait_ended(std::chrono::milliseconds limit) const {
  return WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

void ProcessWatch::kill() const { TerminateProcess(process_, 1); }

}  // namespace zelvik::test
#endif
