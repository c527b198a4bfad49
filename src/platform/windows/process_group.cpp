/*
 * Holds a process handle, and optionally a job, through which a process can be ended and its exit
 * code collected. The object owns both handles and closes them on destruction. kill_group and reap
 * share a mutex and the cached exit code: once reap has stored the code, kill_group returns false
 * without touching the process.
 */
#include "platform/process_group.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {

using windows::last_error;

// The exit code a process ended by kill_group gets, as taskkill /F gives.
constexpr UINT kKilledExitCode = 1;

// No job is known here, so kill_group will end this one process and not its children.
std::expected<std::shared_ptr<ProcessGroupLeader>, std::error_code> ProcessGroupLeader::adopt(int pid) {
  if (pid <= 0) return std::unexpected(std::error_code(ERROR_INVALID_PARAMETER, std::system_category()));
  const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                     static_cast<DWORD>(pid));
  if (process == nullptr) return std::unexpected(last_error());
  return std::shared_ptr<ProcessGroupLeader>(new ProcessGroupLeader(pid, process));
}

std::shared_ptr<ProcessGroupLeader> ProcessGroupLeader::adopt(int pid, NativeFile process, NativeFile job) {
  return std::shared_ptr<ProcessGroupLeader>(new ProcessGroupLeader(pid, process, job));
}

ProcessGroupLeader::~ProcessGroupLeader() {
  CloseHandle(pidfd_);
  if (job_ != kNoFile) CloseHandle(job_);
}

std::expected<bool, std::error_code> ProcessGroupLeader::kill_group() {
  std::lock_guard lock(mutex_);
  if (exit_code_) return false;
  // The job holds every process the leader started (and they theirs).
  const bool ended = job_ != kNoFile ? TerminateJobObject(job_, kKilledExitCode)
                                     : TerminateProcess(pidfd_, kKilledExitCode);
  // A process that has already ended cannot be terminated again: still ended.
  if (!ended && WaitForSingleObject(pidfd_, 0) != WAIT_OBJECT_0) return std::unexpected(last_error());
  return true;
}

std::expected<void, std::error_code> ProcessGroupLeader::wait_until_ended() {
  // Takes no lock, so another thread can still call kill_group during the wait.
  if (WaitForSingleObject(pidfd_, INFINITE) == WAIT_FAILED) return std::unexpected(last_error());
  return {};
}

std::expected<std::optional<int>, std::error_code> ProcessGroupLeader::reap(bool block) {
  std::lock_guard lock(mutex_);
  if (exit_code_) return exit_code_;
  // A blocking reap keeps the mutex for the entire wait, and a kill_group on another thread waits
  // with it. Without blocking, nullopt means the process is still running.
  const DWORD waited = WaitForSingleObject(pidfd_, block ? INFINITE : 0);
  if (waited == WAIT_TIMEOUT) return std::nullopt;
  if (waited == WAIT_FAILED) return std::unexpected(last_error());
  DWORD code = 0;
  if (!GetExitCodeProcess(pidfd_, &code)) return std::unexpected(last_error());
  exit_code_ = static_cast<int>(code);
  return exit_code_;
}

}  // namespace zelvik::platform
