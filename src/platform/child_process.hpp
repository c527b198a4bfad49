#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_handle.hpp"
#include "platform/process_group.hpp"

namespace zelvik::platform {

// Where one output stream of a child goes.
enum class ChildOutput {
  discard,  // to /dev/null (NUL on Windows)
  pipe,     // to a pipe the parent reads (ChildProcess::output_fd)
};

// What to start. The program is started directly (no shell, no PATH search)
// with standard input from /dev/null and no descriptor of ours besides the
// three standard ones and those it is asked to keep.
struct ChildSpec {
  std::filesystem::path program;
  // The arguments after the program's own name, each handed over as it is.
  std::vector<std::string> arguments = {};
  ChildOutput out = ChildOutput::discard;
  ChildOutput err = ChildOutput::discard;
  // The child leads a process group of its own (on Windows: a job object of
  // its own), so that kill() also ends whatever it started in turn.
  bool own_process_group = false;
  // The folder the program starts in; ours when empty.
  std::filesystem::path working_directory = {};
  // "NAME=value" entries the program starts with; ours when not given.
  std::optional<std::vector<std::string>> environment = std::nullopt;
  // Open files the program is handed and keeps for its whole life (such as a
  // SharedHold): on Linux as descriptors 3, 4, … in this order, on Windows
  // as inherited handles. Ours stay as they are.
  std::vector<NativeFile> kept = {};
};

// This process's environment as "NAME=value" entries, in the system's order.
std::vector<std::string> current_environment();

enum class ChildStream { out, err };

// A started program. A child that is still running when its object goes away
// is killed and reaped, so none is ever left behind as a zombie; a group
// leader whose group() was handed on is left to that holder instead.
class ChildProcess {
 public:
  // Starts the program; the failure is the system's error (a missing or
  // non-executable program, a failed pipe).
  static std::expected<ChildProcess, std::error_code> spawn(const ChildSpec& spec);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  uint32_t id() const { return static_cast<uint32_t>(pid_); }

  // The read end of a piped stream, owned by this object; kNoFile when the
  // stream is not piped.
  NativeFile output_fd(ChildStream stream) const;
  // Hands the read end of a piped stream over to the caller (closed, from
  // then on, by the handle); an empty handle when the stream is not piped.
  FileHandle take_output(ChildStream stream);
  // A handle that turns readable (Linux: a pidfd) or signalled (Windows: the
  // process) once the child has ended; kNoFile when the kernel offers none
  // (then try_wait must be asked from time to time).
  NativeFile end_fd() const { return pid_fd_; }

  // The exit code once the child has ended, without waiting: the code it
  // passed to exit, or 128 + the signal number when a signal ended it.
  std::optional<int> try_wait();
  // Waits until the child has ended; its exit code as in try_wait.
  int wait();
  // Ends the child (and its group, when it leads one) at once with SIGKILL.
  // Once the child has been reaped its ids are no longer ours: nothing is signalled.
  void kill();

  // The group of a child started with own_process_group (null otherwise),
  // for whoever must be able to end it later, such as the running-game list.
  // Waiting and killing go through it; reap such a child only through it or
  // through this object.
  const std::shared_ptr<ProcessGroupLeader>& group() const { return group_; }

 private:
  ChildProcess(int pid, NativeFile pid_fd, NativeFile out_fd, NativeFile err_fd,
               std::shared_ptr<ProcessGroupLeader> group);
  void close_fds();
  std::optional<int> reap(bool block);
  // A child without a group of its own: the system's own wait.
  std::optional<int> reap_own(bool block);

  int pid_ = -1;
  NativeFile pid_fd_ = kNoFile;  // readable (signalled) once the child has ended
  NativeFile out_fd_ = kNoFile;
  NativeFile err_fd_ = kNoFile;
  std::shared_ptr<ProcessGroupLeader> group_;
  std::optional<int> exit_code_;  // of a child without a group of its own
};

// The piped output of a child that ran to its end.
struct ChildResult {
  std::string out;
  std::string err;
  int exit_code = 0;
};

// The most kept of one captured stream; the rest is read and dropped, so a
// chatty child never blocks on a full pipe.
inline constexpr size_t kCapturedOutputLimit = 1024 * 1024;

// Which part of a stream longer than kCapturedOutputLimit is kept.
enum class KeptOutput {
  head,  // the first bytes (what a program says about itself at its start)
  tail,  // the last bytes (where a failing program says why)
};

// Reads the piped streams while the child runs and waits for its end. When
// `limit` passes first, the child (with its group) is killed and reaped, and
// the answer is std::errc::timed_out; when `cancel` is raised first (it is
// looked at a few times a second), the same with std::errc::operation_canceled.
std::expected<ChildResult, std::error_code> run_to_end(ChildProcess& child, std::chrono::milliseconds limit,
                                                       KeptOutput kept = KeptOutput::head,
                                                       const std::atomic<bool>* cancel = nullptr);

}  // namespace zelvik::platform
