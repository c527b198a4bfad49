/*
 * Asks the system for an anonymous pipe and moves each raw end into a FileHandle, read end first.
 */
#include "support/process/os_pipe.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace zelvik::test {

OsPipe make_os_pipe() {
#ifdef _WIN32
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  // Null security attributes leave both handles uninheritable.
  if (!CreatePipe(&read, &write, nullptr, 0)) throw std::runtime_error("CreatePipe");
  return {platform::FileHandle(read), platform::FileHandle(write)};
#else
  int ends[2];
  // Setting O_CLOEXEC in the same call leaves no moment when another thread's exec could pass the
  // ends on.
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
  return {platform::FileHandle(ends[0]), platform::FileHandle(ends[1])};
#endif
}

}  // namespace zelvik::test
