#pragma once
#include <sys/types.h>
#include <zlib.h>

#include <array>
#include <expected>
#include <span>
#include <string>

namespace zelvik {

// The decompressed bytes of a gzip file, read from its start through fixed
// buffers. Every member's CRC-32 and length are checked when its end is
// reached, so damaged data fails instead of passing unnoticed (libarchive's
// own gzip reader skips that check).
class GzipSource {
 public:
  // Reads the file from its first byte, whatever the descriptor's position;
  // the caller keeps it open.
  explicit GzipSource(int fd);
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

  int fd_;
  off_t offset_ = 0;
  z_stream stream_{};
  bool ready_ = false;
  bool input_ended_ = false;
  bool member_ended_ = false;
  bool ended_ = false;
  std::array<unsigned char, 8 * 1024> input_{};
  std::array<char, 64 * 1024> output_{};
};

}  // namespace zelvik
