#include "app/panic_hook.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/panic_record.hpp"
#include "base/version.hpp"
#include "commands/dispatcher.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "shell/gtk/main_thread.hpp"

namespace zelvik {
namespace {

// Everything the fatal-signal handler needs is prepared here beforehand: it
// may only call async-signal-safe functions.
constexpr size_t kPathRoom = 4096;
char signal_folder[kPathRoom];
char signal_header[512];
size_t signal_header_size = 0;
std::string hook_version(kLauncherVersion);

// A fixed-room text builder made of async-signal-safe steps only.
struct Text {
  char* data;
  size_t room;
  size_t size = 0;
  bool fits = true;
  void add(const char* piece) {
    for (; *piece; ++piece) {
      if (size + 1 >= room) {
        fits = false;
        break;
      }
      data[size++] = *piece;
    }
    data[size] = '\0';
  }
  void add_number(uint64_t value) {
    char digits[24];
    size_t n = 0;
    do {
      digits[n++] = char('0' + value % 10);
      value /= 10;
    } while (value);
    char reversed[24];
    for (size_t i = 0; i < n; ++i) reversed[i] = digits[n - 1 - i];
    reversed[n] = '\0';
    add(reversed);
  }
};

uint64_t seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec > 0 ? uint64_t(now.tv_sec) : 0;
}

// Creates the folder and its parents (async-signal-safe).
void make_folders(const char* folder) {
  char path[kPathRoom];
  Text text{path, sizeof path};
  text.add(folder);
  if (!text.fits) return;
  for (size_t i = 1; i <= text.size; ++i) {
    if (path[i] != '/' && path[i] != '\0') continue;
    const char kept = path[i];
    path[i] = '\0';
    mkdir(path, 0755);
    path[i] = kept;
  }
}

// Opens a record file no earlier record has (async-signal-safe; the names of
// record_file_name). O_EXCL keeps
// a record of the same second, from this or another process, from being replaced.
int open_new_record(const char* folder, uint64_t seconds, char* path, size_t room) {
  for (uint64_t n = 0; n < 1000; ++n) {
    Text text{path, room};
    text.add(folder);
    text.add("/crash-");
    text.add_number(seconds);
    if (n > 0) {
      text.add("-");
      text.add_number(n);
    }
    text.add(".log");
    if (!text.fits) return -1;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= size_t(written);
  }
}

const char* signal_name(int signal) {
  switch (signal) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

void on_fatal_signal(int signal) {
  const int saved = errno;
  make_folders(signal_folder);
  char path[kPathRoom];
  const int fd = open_new_record(signal_folder, seconds_now(), path, sizeof path);
  if (fd >= 0) {
    char message[128];
    Text text{message, sizeof message};
    text.add("сигнал ");
    text.add_number(uint64_t(signal));
    text.add(" (");
    text.add(signal_name(signal));
    text.add(")\n\n");
    write_all(fd, signal_header, signal_header_size);
    write_all(fd, message, text.size);
    void* frames[64];
    backtrace_symbols_fd(frames, backtrace(frames, 64), fd);
    close(fd);
  }
  static const char kNote[] = "zelvik-launcher: аварийный сигнал, запись о сбое оставлена в папке crashes\n";
  write_all(STDERR_FILENO, kNote, sizeof kNote - 1);
  errno = saved;
  // The handler was reset to the default on entry: the signal now ends the process.
  raise(signal);
}

void install_signal_handlers() {
  // A stack of its own, so a stack overflow can still be recorded.
  static std::array<char, 64 * 1024> alternate_stack;
  stack_t stack{};
  stack.ss_sp = alternate_stack.data();
  stack.ss_size = alternate_stack.size();
  sigaltstack(&stack, nullptr);
  // backtrace() loads its unwinder on first use, which a signal handler must not do.
  void* warm_up[1];
  backtrace(warm_up, 1);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  action.sa_flags = SA_RESETHAND | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace

void end_after_main_thread_panic(std::exception_ptr error) {
  record_panic(hook_version, error, "в главном потоке");
  _exit(101);
}

void install_panic_hook(std::string_view version) {
  hook_version = std::string(version);
  Text folder{signal_folder, sizeof signal_folder};
  folder.add(path_text(data_dir() / "crashes").c_str());
  if (!folder.fits) signal_folder[0] = '\0';
  // The record up to its message; the handler adds the signal and the call stack.
  std::string head = panic_record_text(version, {"", std::string(kUnknownPlace), ""});
  head.resize(head.size() - 2);
  Text header{signal_header, sizeof signal_header};
  header.add(head.c_str());
  signal_header_size = header.size;

  WorkerPool::set_failure_handler(
      [](std::exception_ptr error) { record_panic(hook_version, error, "в задаче"); });
  command_dispatcher().set_panic_handler(
      [](std::exception_ptr error) { record_panic(hook_version, error, "в команде"); });
  set_main_thread_failure_handler([](std::exception_ptr error) { end_after_main_thread_panic(error); });
  std::set_terminate([] {
    record_panic(hook_version, std::current_exception(), "в потоке");
    _exit(101);
  });
  install_signal_handlers();
}

}  // namespace zelvik
