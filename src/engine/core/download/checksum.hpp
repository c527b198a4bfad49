#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik {

namespace platform {
class FileHandle;
}

enum class ChecksumKind { Sha1, Sha256, Sha512 };

// The expected digest of a download, as hexadecimal text in either letter case.
struct Checksum {
  ChecksumKind kind = ChecksumKind::Sha1;
  std::string hex;

  // Empty or white space only: there is no digest to check.
  bool blank() const;
  // True when `actual` (lower-case hex) equals the expected text, ignoring
  // letter case. The expected text is compared as passed in, untrimmed.
  bool matches(std::string_view actual) const;
};

// A digest of the checksum's kind fed with bytes as they come.
class RunningDigest {
 public:
  explicit RunningDigest(ChecksumKind kind);
  ~RunningDigest();
  RunningDigest(RunningDigest&&) noexcept;
  RunningDigest& operator=(RunningDigest&&) noexcept;

  void update(std::string_view bytes);
  // Lower-case hexadecimal, two digits per byte. Ends the digest.
  std::string finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Why a file could not be fed to a digest: it did not open, or a read failed.
struct FileReadError {
  bool opening = false;
  std::error_code error;
};

// Feeds the whole file to the digest in reads of `piece` bytes.
std::expected<void, FileReadError> feed_file(RunningDigest& digest, const std::filesystem::path& path,
                                             size_t piece);

// Feeds the whole open file, from its start whatever its position, to the
// digest in reads of `piece` bytes.
std::error_code feed_handle(RunningDigest& digest, const platform::FileHandle& file, size_t piece);

}  // namespace zelvik
