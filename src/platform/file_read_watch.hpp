#pragma once
#include <chrono>
#include <filesystem>
#include <memory>

namespace zelvik::platform {

// Tells when some program has read a file through and closed it again. Meant
// for a file written for one other program: the watch starts before that
// program does, so its read is not missed.
class FileReadWatch {
 public:
  enum class Outcome {
    Read,       // opened, read from and closed
    Gone,       // removed or renamed meanwhile
    TimedOut,   // the deadline passed first
    Cancelled,  // cancel() was called
  };

  // Watches the file at `path` from now on. Where the system offers no watch
  // (or not for this file), wait_until waits for the deadline or a cancel.
  // Windows tells of no reads (a file's last access is not kept by default):
  // there a watch sees the file go, else it waits for the deadline or a cancel.
  explicit FileReadWatch(const std::filesystem::path& path);
  ~FileReadWatch();
  FileReadWatch(const FileReadWatch&) = delete;
  FileReadWatch& operator=(const FileReadWatch&) = delete;

  // Waits for the first of the outcomes above.
  Outcome wait_until(std::chrono::steady_clock::time_point deadline);
  // Ends a wait from any thread, also one that has not begun yet.
  void cancel();

 private:
  struct System;  // the system's own watch and wake-up
  std::unique_ptr<System> system_;
};

}  // namespace zelvik::platform
