// Linux; Windows: spawned_process_windows.cpp.
#ifndef _WIN32
#include "support/process/spawned_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace zelvik::test {

namespace {

// The pointers borrow the strings' own buffers, so `texts` must outlive them unchanged. The
// closing null is how posix_spawn finds the end of the list.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

[[noreturn]] void fail_with_errno(const char* what, int error) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

}  // namespace

SpawnedProcess::SpawnedProcess(const std::vector<std::string>& argv,
                               const std::optional<std::vector<std::string>>& environment) {
  int out[2];
  // Both ends close on exec, but the dup2 copy at the child's standard output does not, so the
  // child keeps just that one.
  if (::pipe2(out, O_CLOEXEC) != 0) fail_with_errno("pipe2", errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);  // a group of its own, led by the child

  auto args = argv;
  auto arg_pointers = pointers_to(args);
  std::vector<std::string> env = environment.value_or(std::vector<std::string>{});
  auto env_pointers = pointers_to(env);
  // posix_spawn returns its error number instead of setting errno, hence the local that survives
  // the clean-up calls below.
  const int error = ::posix_spawn(&pid_, args[0].c_str(), &actions, &attributes, arg_pointers.data(),
                                  environment ? env_pointers.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  if (error != 0) {
    ::close(out[0]);
    fail_with_errno("posix_spawn", error);
  }
  stdout_fd_ = out[0];
}

SpawnedProcess::~SpawnedProcess() {
  // Once reaped, the pid may belong to another process, so no signal may go to it then. Otherwise
  // the group goes first, taking along processes the child started in it.
  if (!reaped_) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::close(stdout_fd_);
}

// Reads byte by byte so that nothing beyond the LF is taken from the pipe and the next call starts
// at the next line.
std::string SpawnedProcess::read_line() {
  std::string line;
  char c = 0;
  while (::read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::vector<std::string> process_environment(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(file), {}};
  std::vector<std::string> entries;
  size_t start = 0;
  // Entries end in NUL: "A=1\0B=2\0" yields bytes 0-2, then 4-6, and stops at start 8. A last
  // entry without its NUL is taken to the end of the bytes.
  while (start < bytes.size()) {
    const size_t end = bytes.find('\0', start);
    entries.push_back(bytes.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return entries;
}

// The descriptor stays tied to this very process, even if its pid is later given to another.
ProcessWatch::ProcessWatch(pid_t pid) : pidfd_(pidfd_open(pid, 0)) {
  if (pidfd_ < 0) fail_with_errno("pidfd_open", errno);
}

ProcessWatch::~ProcessWatch() { ::close(pidfd_); }

// A pidfd turns readable when its process terminates, even before it is reaped. poll returns 0
// when the limit passes first.
bool ProcessWatch::wait_ended(std::chrono::milliseconds limit) const {
  pollfd ready{pidfd_, POLLIN, 0};
  return ::poll(&ready, 1, static_cast<int>(limit.count())) == 1;
}

void ProcessWatch::kill() const { pidfd_send_signal(pidfd_, SIGKILL, nullptr, 0); }

}  // namespace zelvik::test
#endif
