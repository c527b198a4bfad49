#pragma once
#include <cstdint>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

namespace zelvik {

// A deliberate panic: an unrecoverable fault raised as an exception that no
// caller handles. It keeps where it was raised and the call stack there, so
// the crash record names the real place even though it is written at the
// boundary that catches it (a task, a thread, the main loop).
class Panic : public std::runtime_error {
 public:
  explicit Panic(const std::string& message, std::source_location where = std::source_location::current());
  const std::source_location& where() const { return where_; }
  const std::vector<void*>& frames() const { return frames_; }

 private:
  std::source_location where_;
  std::vector<void*> frames_;
};

}  // namespace zelvik
