#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik::test {

// A real child process for tests that need one: started with posix_spawn in a
// process group of its own (as the launch starts a game), its standard output
// on a pipe. Killed and reaped at the end unless a test reaped it first. On
// Windows (spawned_process_windows.cpp) it is started with CreateProcessW.
class SpawnedProcess {
 public:
  // argv[0] is the program's path. Without `environment` the child gets ours.
  explicit SpawnedProcess(const std::vector<std::string>& argv,
                          const std::optional<std::vector<std::string>>& environment = std::nullopt);
  ~SpawnedProcess();
  SpawnedProcess(const SpawnedProcess&) = delete;
  SpawnedProcess& operator=(const SpawnedProcess&) = delete;

#ifdef _WIN32
  // Windows: its standard input is a pipe the test writes to (write_line).
  struct PipedInput {};
  SpawnedProcess(const std::vector<std::string>& argv, PipedInput);
  // One line to the child's standard input, LF added; false once it no longer reads.
  bool write_line(std::string_view line);
  // Waits until the child has ended: its exit code; nothing while it still runs after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit) const;
  // One line of the child's output as read_line() gives it; nothing when none
  // came within `limit`, and the child is ended then.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
#endif

  pid_t pid() const { return pid_; }
  // One line of the child's output without its LF; empty at the end of it.
  std::string read_line();
  // The test reaped the child itself (through ProcessGroupLeader).
  void reaped() { reaped_ = true; }

 private:
  pid_t pid_ = -1;
#ifdef _WIN32
  void start(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& environment,
             bool piped_input);
  void* process_ = nullptr;
  void* stdout_ = nullptr;
  void* stdin_ = nullptr;
#else
  int stdout_fd_ = -1;
#endif
  bool reaped_ = false;
};

#ifndef _WIN32
// The "NAME=value" entries of a running process, from /proc/PID/environ.
// posix_spawn returns while the child is still inside exec, when the list may
// be empty: read it once the child has shown that it runs (a first line).
std::vector<std::string> process_environment(pid_t pid);
#endif

// A handle on any process (not only our children) that tells when it ends.
class ProcessWatch {
 public:
  explicit ProcessWatch(pid_t pid);
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // Waits until the process has ended; false when it still runs after `limit`.
  bool wait_ended(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // Whether it has ended by now, without waiting.
  bool ended() const { return wait_ended(std::chrono::milliseconds(0)); }
  // Ends it (cleanup of a process a test left running on purpose).
  void kill() const;

 private:
#ifdef _WIN32
  void* process_ = nullptr;
#else
  int pidfd_ = -1;
#endif
};

}  // namespace zelvik::test
