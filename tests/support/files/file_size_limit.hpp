#pragma once
#include <cstdint>

namespace zelvik::test {

// For its lifetime no file of this process may grow beyond `bytes`: a write
// past the limit fails with "File too large" (EFBIG), root included. A real
// failure in the middle of a write, which root's file modes cannot produce.
// The limit holds for every thread of the process: keep the scope to the one
// call under test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  uint64_t old_soft_ = 0;
  void* old_signal_ = nullptr;
};

}  // namespace zelvik::test
