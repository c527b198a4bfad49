// gzip-compressed tar archives (Linux Java runtimes) unpacked into a fresh folder.
#include "fuzz_support.hpp"
#include "unpack_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  fuzz::check_unpacking(fuzz::bytes_of(data, size), unpack_tar_gz);
  return 0;
}
