// ZIP archives (Java runtimes, natives) unpacked into a fresh folder.
#include "fuzz_support.hpp"
#include "unpack_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  const auto bytes = fuzz::bytes_of(data, size);
  fuzz::check_unpacking(bytes, unpack_zip);
  (void)zip_readable(fuzz::scratch_root() / "unpack" / "archive");
  return 0;
}
