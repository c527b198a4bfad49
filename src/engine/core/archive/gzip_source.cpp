/*
 * Turns a gzip file into blocks of plain bytes. read() inflates into one output buffer and calls
 * fill() whenever the input runs dry; an empty block means the end. Members that follow one
 * another in the file come out as one stream.
 */
#include "engine/core/archive/gzip_source.hpp"

#include <system_error>

#include "engine/core/fs/io_error.hpp"

namespace zelvik {

GzipSource::GzipSource(const platform::FileHandle& file) : file_(file) {
  ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;  // gzip framing only
}

GzipSource::~GzipSource() {
  if (ready_) inflateEnd(&stream_);
}

std::expected<void, std::string> GzipSource::fill() {
  auto got = file_.read_at(std::span(reinterpret_cast<char*>(input_.data()), input_.size()), offset_);
  if (!got) return std::unexpected(system_error_text(got.error()));
  offset_ += *got;
  stream_.next_in = input_.data();
  stream_.avail_in = static_cast<uInt>(*got);
  input_ended_ = *got == 0;
  return {};
}

std::expected<std::span<const char>, std::string> GzipSource::read() {
  if (!ready_) return std::unexpected(std::string("gzip reader could not start"));
  stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
  stream_.avail_out = static_cast<uInt>(output_.size());
  // Goes round until at least one byte is out, because inflate can use up input, such as a header,
  // without yielding output.
  while (!ended_ && stream_.avail_out == output_.size()) {
    if (stream_.avail_in == 0 && !input_ended_) {
      if (auto filled = fill(); !filled) return std::unexpected(filled.error());
    }
    if (member_ended_) {
      if (stream_.avail_in == 0 && input_ended_) {
        ended_ = true;
        break;
      }
      // The reset keeps the unread input, so bytes already loaded begin the next member.
      inflateReset(&stream_);  // another member follows
      member_ended_ = false;
    }
    if (stream_.avail_in == 0) {
      // The file stopped inside a member, so it is cut short.
      if (input_ended_) return std::unexpected(std::string("unexpected end of gzip data"));
      continue;
    }
    const int result = inflate(&stream_, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      member_ended_ = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      return std::unexpected(std::string(stream_.msg != nullptr ? stream_.msg : "gzip data error"));
    }
  }
  // Points into output_, which the next read overwrites.
  return std::span<const char>(output_.data(), output_.size() - stream_.avail_out);
}

// Drops the remaining output but still inflates it, so damage further on, such as a wrong checksum
// at a member's end, is reported.
std::expected<void, std::string> GzipSource::finish() {
  for (;;) {
    auto got = read();
    if (!got) return std::unexpected(got.error());
    if (got->empty()) return {};
  }
}

}  // namespace zelvik
