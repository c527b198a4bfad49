#pragma once
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::test {

// Programs that stand in for a game and what it starts, as argument lists
// (argv[0] is the program): shell scripts on Linux, the tests' own child
// program on Windows.

// The exit code of a process that a kill ended: 128 + SIGKILL on Linux, the
// code a job object's termination gives on Windows.
#ifdef _WIN32
inline constexpr int kKilledExitCode = 1;
#else
inline constexpr int kKilledExitCode = 128 + 9;
#endif

// Starts `count` children that sleep until they are ended, prints their
// process ids, one a line, then sleeps too.
inline std::vector<std::string> program_with_sleeping_children(int count) {
#ifdef _WIN32
  return {ZELVIK_TEST_CHILD, "tree", std::to_string(count)};
#else
  std::string script;
  for (int i = 0; i < count; ++i) script += "sleep 300 & echo $!; ";
  return {"/bin/sh", "-c", script + "wait"};
#endif
}

// A gate a program waits at until the test opens it. Made before the program
// starts: a FIFO on Linux; on Windows a file that does not exist yet.
class Gate {
 public:
  explicit Gate(const std::filesystem::path& path) : path_(path) {
#ifndef _WIN32
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
#endif
  }
  const std::filesystem::path& path() const { return path_; }
  void open() const { write_file(path_, "go\n"); }

 private:
  std::filesystem::path path_;
};

// Ends at once with code 0, leaving behind a child of its own (in its group)
// that prints "alive" on the same output once `gate` opens. Prints that
// child's process id first.
inline std::vector<std::string> program_leaving_a_child(const Gate& gate) {
#ifdef _WIN32
  return {ZELVIK_TEST_CHILD, "leave", path_utf8(gate.path())};
#else
  return {"/bin/sh", "-c", "(read x < \"$0\"; echo alive) & echo $!", path_utf8(gate.path())};
#endif
}

}  // namespace zelvik::test
