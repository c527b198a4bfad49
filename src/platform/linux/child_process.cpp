#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

extern char** environ;

namespace zelvik::platform {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int exit_code_of(int status) {
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

// The parts of a posix_spawn call, released whatever happens.
struct SpawnParts {
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  SpawnParts() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnParts() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnParts(const SpawnParts&) = delete;
  SpawnParts& operator=(const SpawnParts&) = delete;
};

// One pipe whose ends are closed unless handed on.
struct Pipe {
  int read = -1;
  int write = -1;
  ~Pipe() {
    close_fd(read);
    close_fd(write);
  }
};

// Connects the child's descriptor `target` to /dev/null or to a fresh pipe.
std::error_code connect_output(SpawnParts& parts, ChildOutput output, int target, Pipe& pipe) {
  if (output == ChildOutput::discard) {
    return {posix_spawn_file_actions_addopen(&parts.actions, target, "/dev/null", O_WRONLY, 0),
            std::generic_category()};
  }
  int ends[2];
  // Close-on-exec on both: the child keeps only the copy made by dup2.
  if (::pipe2(ends, O_CLOEXEC) != 0) return last_error();
  pipe.read = ends[0];
  pipe.write = ends[1];
  return {posix_spawn_file_actions_adddup2(&parts.actions, pipe.write, target), std::generic_category()};
}

}  // namespace

std::expected<ChildProcess, std::error_code> ChildProcess::spawn(const ChildSpec& spec) {
  SpawnParts parts;
  Pipe out;
  Pipe err;
  if (int rc = posix_spawn_file_actions_addopen(&parts.actions, 0, "/dev/null", O_RDONLY, 0)) {
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  if (auto error = connect_output(parts, spec.out, 1, out)) return std::unexpected(error);
  if (auto error = connect_output(parts, spec.err, 2, err)) return std::unexpected(error);

  // The child starts with no blocked signal and with SIGPIPE acting normally,
  // whatever this process did to its own threads.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&parts.attributes, &none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&parts.attributes, &defaults);
  if (spec.own_process_group) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&parts.attributes, 0);
  }
  posix_spawnattr_setflags(&parts.attributes, flags);
  if (!spec.working_directory.empty()) {
    if (int rc = posix_spawn_file_actions_addchdir_np(&parts.actions, spec.working_directory.c_str())) {
      return std::unexpected(std::error_code(rc, std::generic_category()));
    }
  }

  // Each kept descriptor goes to 3, 4, … through a copy above them all, so
  // that placing one never overwrites another still to be placed; the dup2
  // clears close-on-exec on the child's copy alone.
  std::vector<int> kept_copies;
  struct CloseCopies {
    std::vector<int>& fds;
    ~CloseCopies() {
      for (int& fd : fds) close_fd(fd);
    }
  } close_copies{kept_copies};
  const int first_kept = 3;
  for (size_t i = 0; i < spec.kept.size(); ++i) {
    const int copy = ::fcntl(spec.kept[i], F_DUPFD_CLOEXEC, first_kept + static_cast<int>(spec.kept.size()));
    if (copy < 0) return std::unexpected(last_error());
    kept_copies.push_back(copy);
    if (int rc = posix_spawn_file_actions_adddup2(&parts.actions, copy, first_kept + static_cast<int>(i))) {
      return std::unexpected(std::error_code(rc, std::generic_category()));
    }
  }

  std::string program = spec.program.string();
  std::vector<std::string> words;
  words.reserve(spec.arguments.size() + 1);
  words.push_back(program);
  words.insert(words.end(), spec.arguments.begin(), spec.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  std::vector<std::string> environment_entries;
  std::vector<char*> envp;
  if (spec.environment) {
    environment_entries = *spec.environment;
    for (auto& entry : environment_entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }

  pid_t pid = -1;
  if (int rc = posix_spawn(&pid, program.c_str(), &parts.actions, &parts.attributes, argv.data(),
                           spec.environment ? envp.data() : environ)) {
    return std::unexpected(std::error_code(rc, std::generic_category()));
  }
  close_fd(out.write);
  close_fd(err.write);
  // Without a pidfd (an old kernel) the end of the child is noticed by polling.
  const int pid_fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::shared_ptr<ProcessGroupLeader> group;
  if (spec.own_process_group) {
    auto leader = ProcessGroupLeader::adopt(pid);
    if (!leader) {
      // No handle on the child (an old kernel): it cannot be ended safely later.
      ::kill(-pid, SIGKILL);
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (pid_fd >= 0) ::close(pid_fd);
      return std::unexpected(leader.error());
    }
    group = std::move(*leader);
  }
  return ChildProcess(pid, pid_fd, std::exchange(out.read, -1), std::exchange(err.read, -1),
                      std::move(group));
}

std::vector<std::string> current_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

void ChildProcess::close_fds() {
  close_fd(pid_fd_);
  close_fd(out_fd_);
  close_fd(err_fd_);
}


std::optional<int> ChildProcess::reap_own(bool block) {
  if (exit_code_) return exit_code_;
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done == pid_) {
    exit_code_ = exit_code_of(status);
  } else if (done < 0) {
    exit_code_ = -1;
  }
  return exit_code_;
}


void ChildProcess::kill() {
  if (pid_ <= 0) return;
  if (group_) {
    (void)group_->kill_group();
  } else if (!exit_code_) {
    // Never signal a reaped id: it may belong to another process by now.
    ::kill(pid_, SIGKILL);
  }
}

namespace {

// How often a run that can be cancelled looks at its flag.
constexpr int kCancelLookMs = 100;

// Reads what the pipe holds now; false at its end (or on a read error).
bool drain(int fd, std::string& into, KeptOutput kept) {
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      if (kept == KeptOutput::tail) {
        into.append(buffer, static_cast<size_t>(got));
        // Dropping the front in large steps keeps the copying linear.
        if (into.size() >= 2 * kCapturedOutputLimit) into.erase(0, into.size() - kCapturedOutputLimit);
        continue;
      }
      const size_t room = kCapturedOutputLimit - std::min(into.size(), kCapturedOutputLimit);
      into.append(buffer, std::min(static_cast<size_t>(got), room));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

std::expected<ChildResult, std::error_code> run_to_end(ChildProcess& child, std::chrono::milliseconds limit,
                                                       KeptOutput kept, const std::atomic<bool>* cancel) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  ChildResult result;
  struct Stream {
    int fd;
    std::string* into;
  };
  Stream streams[2] = {{child.output_fd(ChildStream::out), &result.out},
                       {child.output_fd(ChildStream::err), &result.err}};
  for (auto& stream : streams) {
    if (stream.fd >= 0) ::fcntl(stream.fd, F_SETFL, ::fcntl(stream.fd, F_GETFL) | O_NONBLOCK);
  }
  const int pid_fd = child.end_fd();
  for (;;) {
    const bool ended = child.try_wait().has_value();
    std::vector<pollfd> watched;
    for (auto& stream : streams) {
      if (stream.fd >= 0) watched.push_back({stream.fd, POLLIN, 0});
    }
    // Once the child has ended, what it wrote is already in the pipes: take
    // it, and never wait for a descendant that still holds a pipe open.
    if (ended) {
      for (auto& stream : streams) {
        if (stream.fd >= 0) drain(stream.fd, *stream.into, kept);
      }
      for (auto* text : {&result.out, &result.err}) {
        if (text->size() > kCapturedOutputLimit) text->erase(0, text->size() - kCapturedOutputLimit);
      }
      result.exit_code = *child.try_wait();
      return result;
    }
    if (pid_fd >= 0) watched.push_back({pid_fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const bool cancelled = cancel != nullptr && cancel->load();
    if (left.count() <= 0 || cancelled) {
      child.kill();
      child.wait();
      return std::unexpected(std::make_error_code(cancelled ? std::errc::operation_canceled : std::errc::timed_out));
    }
    int wait_ms = static_cast<int>(std::min<int64_t>(left.count(), 60'000));
    if (pid_fd < 0) wait_ms = std::min(wait_ms, 20);
    if (cancel != nullptr) wait_ms = std::min(wait_ms, kCancelLookMs);
    const int ready = ::poll(watched.data(), watched.size(), wait_ms);
    if (ready < 0 && errno != EINTR) return std::unexpected(last_error());
    for (auto& stream : streams) {
      for (const auto& entry : watched) {
        if (entry.fd == stream.fd && entry.revents != 0 && !drain(stream.fd, *stream.into, kept)) {
          // The end of this stream: stop watching it.
          stream.fd = -1;
        }
      }
    }
  }
}

}  // namespace zelvik::platform
