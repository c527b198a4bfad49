#pragma once
#include <zlib.h>

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/file_handle.hpp"

namespace zelvik {

// The decompressed bytes of a gzip file, read from its start through fixed
// buffers. Every member's CRC-32 and length are checked when its end is
// reached, so damaged data fails instead of passing unnoticed (libarchive's
// own gzip reader skips that check).
class GzipSource {
 public:
  // Reads the file from its first byte, whatever its current position; the
  // caller keeps it open.
  explicit GzipSource(const platform::FileHandle& file);
  ~GzipSource();
  GzipSource(const GzipSource&) = delete;
  GzipSource& operator=(const GzipSource&) = delete;

  // The next decompressed bytes, valid until the next call; empty at the end
  // of the last member. A failure is the reader's message.
  std::expected<std::span<const char>, std::string> read();

  // Reads on to the end of the stream, so that every member has been checked.
  std::expected<void, std::string> finish();

 private:
  std::expected<void, std::string> fill();

  const platform::FileHandle& file_;
  uint64_t offset_ = 0;
  z_stream stream_{};
  bool ready_ = false;
  bool input_ended_ = false;
  bool member_ended_ = false;
  bool ended_ = false;
  std::array<unsigned char, 8 * 1024> input_{};
  std::array<char, 64 * 1024> output_{};
};

}  // namespace zelvik
