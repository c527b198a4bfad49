#include "platform/child_process.hpp"

#include <windows.h>

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/windows/command_line.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

using windows::last_error;

namespace {

void close_handle(NativeFile& handle) {
  if (handle != kNoFile) CloseHandle(handle);
  handle = kNoFile;
}

// A handle closed unless handed on.
struct OwnedHandle {
  NativeFile handle = kNoFile;
  OwnedHandle() = default;
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { close_handle(handle); }
  NativeFile take() { return std::exchange(handle, kNoFile); }
};

// The null device, inheritable, for a stream the child gets nothing on or
// whose output is dropped.
std::error_code open_null(bool for_writing, OwnedHandle& into) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE null = CreateFileW(L"NUL", for_writing ? GENERIC_WRITE : GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (null == INVALID_HANDLE_VALUE) return last_error();
  into.handle = null;
  return {};
}

// The child's end of one output stream (inheritable) and, for a pipe, our
// read end (not inheritable).
std::error_code connect_output(ChildOutput output, OwnedHandle& child_end, OwnedHandle& our_end) {
  if (output == ChildOutput::discard) return open_null(true, child_end);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // A large buffer keeps a chatty child from waiting on us.
  if (!CreatePipe(&read, &write, &inherit, 1 << 16)) return last_error();
  our_end.handle = read;
  child_end.handle = write;
  if (!SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0)) return last_error();
  return {};
}

// "NAME=value" entries as the block CreateProcessW takes.
std::wstring environment_block(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& entry : entries) {
    block += windows::widen(entry);
    block += L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const ChildSpec& spec) {
  OwnedHandle input, out_child, out_ours, err_child, err_ours;
  if (auto error = open_null(false, input)) return std::unexpected(error);
  if (auto error = connect_output(spec.out, out_child, out_ours)) return std::unexpected(error);
  if (auto error = connect_output(spec.err, err_child, err_ours)) return std::unexpected(error);

  // The child inherits exactly its three standard handles and inheritable
  // copies of those it keeps, none of the other inheritable handles another
  // thread may hold at this moment. The copies are closed here once it runs.
  std::vector<OwnedHandle> kept_copies(spec.kept.size());
  std::vector<HANDLE> inherited = {input.handle, out_child.handle, err_child.handle};
  for (size_t i = 0; i < spec.kept.size(); ++i) {
    if (!DuplicateHandle(GetCurrentProcess(), spec.kept[i], GetCurrentProcess(), &kept_copies[i].handle, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
      kept_copies[i].handle = kNoFile;
      return std::unexpected(last_error());
    }
    inherited.push_back(kept_copies[i].handle);
  }
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attribute_memory(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) return std::unexpected(last_error());
  struct Cleanup {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~Cleanup() { DeleteProcThreadAttributeList(list); }
  } cleanup{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
    return std::unexpected(last_error());
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.handle;
  startup.StartupInfo.hStdOutput = out_child.handle;
  startup.StartupInfo.hStdError = err_child.handle;
  startup.lpAttributeList = attributes;

  OwnedHandle job;
  if (spec.own_process_group) {
    job.handle = CreateJobObjectW(nullptr, nullptr);
    if (job.handle == nullptr) {
      job.handle = kNoFile;
      return std::unexpected(last_error());
    }
  }

  std::wstring line = windows::command_line(spec.program, spec.arguments);
  std::wstring environment;
  if (spec.environment) environment = environment_block(*spec.environment);
  const std::wstring folder = spec.working_directory.native();
  // Started suspended so that it is in its job before it can start anything.
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW |
                      (spec.own_process_group ? CREATE_SUSPENDED : 0);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(spec.program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                      spec.environment ? environment.data() : nullptr, folder.empty() ? nullptr : folder.c_str(),
                      &startup.StartupInfo, &started)) {
    return std::unexpected(last_error());
  }
  OwnedHandle thread;
  thread.handle = started.hThread;
  std::shared_ptr<ProcessGroupLeader> group;
  NativeFile end = started.hProcess;
  if (spec.own_process_group) {
    if (!AssignProcessToJobObject(job.handle, started.hProcess)) {
      const auto error = last_error();
      TerminateProcess(started.hProcess, 1);
      WaitForSingleObject(started.hProcess, INFINITE);
      CloseHandle(started.hProcess);
      return std::unexpected(error);
    }
    ResumeThread(started.hThread);
    // The leader owns the process handle; ours is a second one.
    HANDLE own_copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), started.hProcess, GetCurrentProcess(), &own_copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    group = ProcessGroupLeader::adopt(static_cast<int>(started.dwProcessId), started.hProcess, job.take());
    end = own_copy != nullptr ? own_copy : kNoFile;
  }
  return ChildProcess(static_cast<int>(started.dwProcessId), end, out_ours.take(), err_ours.take(),
                      std::move(group));
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
    // Entries such as "=C:=C:\\folder" hold the current folder of each drive.
    if (entry[0] != L'=') entries.push_back(windows::narrow(entry));
  }
  FreeEnvironmentStringsW(block);
  return entries;
}

void ChildProcess::close_fds() {
  close_handle(pid_fd_);
  close_handle(out_fd_);
  close_handle(err_fd_);
}


std::optional<int> ChildProcess::reap_own(bool block) {
  if (exit_code_) return exit_code_;
  const DWORD waited = WaitForSingleObject(pid_fd_, block ? INFINITE : 0);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  DWORD code = 0;
  exit_code_ = waited == WAIT_OBJECT_0 && GetExitCodeProcess(pid_fd_, &code) ? static_cast<int>(code) : -1;
  return exit_code_;
}


void ChildProcess::kill() {
  if (pid_ <= 0) return;
  if (group_) {
    (void)group_->kill_group();
  } else if (!exit_code_) {
    TerminateProcess(pid_fd_, 1);
  }
}

namespace {

// Reads what the pipe holds now; false at its end (or on a read error).
bool drain(NativeFile pipe, std::string& into, KeptOutput kept) {
  char buffer[16384];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) return false;
    if (kept == KeptOutput::tail) {
      into.append(buffer, got);
      // Dropping the front in large steps keeps the copying linear.
      if (into.size() >= 2 * kCapturedOutputLimit) into.erase(0, into.size() - kCapturedOutputLimit);
      continue;
    }
    const size_t room = kCapturedOutputLimit - std::min(into.size(), kCapturedOutputLimit);
    into.append(buffer, std::min(static_cast<size_t>(got), room));
  }
}

}  // namespace

std::expected<ChildResult, std::error_code> run_to_end(ChildProcess& child, std::chrono::milliseconds limit,
                                                       KeptOutput kept, const std::atomic<bool>* cancel) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  ChildResult result;
  struct Stream {
    NativeFile pipe;
    std::string* into;
  };
  Stream streams[2] = {{child.output_fd(ChildStream::out), &result.out},
                       {child.output_fd(ChildStream::err), &result.err}};
  // Anonymous pipes cannot be waited on: the end of the child is waited for
  // in short steps, and the pipes are emptied (and `cancel` looked at) between them.
  for (;;) {
    const bool ended = child.try_wait().has_value();
    for (auto& stream : streams) {
      if (stream.pipe != kNoFile && !drain(stream.pipe, *stream.into, kept)) stream.pipe = kNoFile;
    }
    // Once the child has ended, what it wrote is already in the pipes: take
    // it, and never wait for a descendant that still holds a pipe open.
    if (ended) {
      for (auto* text : {&result.out, &result.err}) {
        if (text->size() > kCapturedOutputLimit) text->erase(0, text->size() - kCapturedOutputLimit);
      }
      result.exit_code = *child.try_wait();
      return result;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const bool cancelled = cancel != nullptr && cancel->load();
    if (left.count() <= 0 || cancelled) {
      child.kill();
      child.wait();
      return std::unexpected(std::make_error_code(cancelled ? std::errc::operation_canceled : std::errc::timed_out));
    }
    const NativeFile end = child.end_fd();
    const auto step = static_cast<DWORD>(std::min<int64_t>(left.count(), 10));
    if (end != kNoFile) {
      WaitForSingleObject(end, step);
    } else {
      Sleep(step);
    }
  }
}

}  // namespace zelvik::platform
