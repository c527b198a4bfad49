// gzip-compressed tar archives (Linux Java runtimes) unpacked into a fresh folder.
#include <zlib.h>

#include <string>

#include "fuzz_support.hpp"
#include "unpack_check.hpp"

namespace {

// The gzip member of the bytes, compressed in one go.
std::string gzip(std::string_view raw) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    zelvik::fuzz::finding("zlib starts");
  }
  std::string out(deflateBound(&stream, raw.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  stream.avail_in = static_cast<uInt>(raw.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&stream, Z_FINISH);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) zelvik::fuzz::finding("zlib compresses");
  out.resize(stream.total_out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zelvik;
  const auto input = fuzz::bytes_of(data, size);
  // A mutation of compressed data almost always fails its checksum, so the tar
  // reader would hardly ever be reached: input that is not gzip data is taken
  // as the tar stream itself and compressed here. gzip input (the damaged
  // member, trailing junk, several members) is unpacked as it is.
  const bool is_gzip = input.size() >= 2 && input[0] == '\x1F' && input[1] == '\x8B';
  fuzz::check_unpacking(is_gzip ? std::string(input) : gzip(input), unpack_tar_gz);
  return 0;
}
