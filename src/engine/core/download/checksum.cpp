/*
 * Computes SHA-1, SHA-256 or SHA-512 digests with OpenSSL and compares hex digests with an
 * expected one. Bytes enter a RunningDigest through update, directly or piece by piece from a file
 * with feed_file or feed_handle, and finish then returns the lowercase hex that Checksum::matches
 * can compare.
 */
#include "engine/core/download/checksum.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/text.hpp"
#include "platform/file_handle.hpp"

namespace zelvik {

// True for an empty `hex` as well, since all_of holds when there are no characters.
bool Checksum::blank() const {
  return std::ranges::all_of(
      hex, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

bool Checksum::matches(std::string_view actual) const {
  return actual.size() == hex.size() && ascii_lower(hex) == ascii_lower(actual);
}

struct RunningDigest::Context {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(ctx); }
};

RunningDigest::RunningDigest(ChecksumKind kind) : context_(std::make_unique<Context>()) {
  // Any kind other than Sha1 and Sha256 selects SHA-512.
  const EVP_MD* md = kind == ChecksumKind::Sha1     ? EVP_sha1()
                     : kind == ChecksumKind::Sha256 ? EVP_sha256()
                                                    : EVP_sha512();
  EVP_DigestInit_ex(context_->ctx, md, nullptr);
}

RunningDigest::~RunningDigest() = default;
RunningDigest::RunningDigest(RunningDigest&&) noexcept = default;
RunningDigest& RunningDigest::operator=(RunningDigest&&) noexcept = default;

void RunningDigest::update(std::string_view bytes) {
  EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

// Call it once, last: EVP_DigestFinal_ex ends the computation, and the context takes no more data
// without a new init.
std::string RunningDigest::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->ctx, digest, &length);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xA7 becomes "a7".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xf];
  }
  return hex;
}

std::expected<void, FileReadError> feed_file(RunningDigest& digest, const std::filesystem::path& path,
                                             size_t piece) {
  auto file = platform::FileHandle::open_read(path);
  // The flag tells a file that could not be opened (true) from one that failed while being read
  // (false).
  if (!file) return std::unexpected(FileReadError{true, file.error()});
  if (auto error = feed_handle(digest, *file, piece)) return std::unexpected(FileReadError{false, error});
  return {};
}

std::error_code feed_handle(RunningDigest& digest, const platform::FileHandle& file, size_t piece) {
  file.expect_sequential_reads();
  std::vector<char> buffer(piece);
  // `piece` must be above 0, because an empty buffer can take in no bytes.
  for (uint64_t offset = 0;;) {
    auto got = file.read_at(buffer, offset);
    if (!got) return got.error();
    if (*got == 0) return {};
    digest.update({buffer.data(), *got});
    // Advances by the count received, not by `piece`, so a short read skips nothing.
    offset += *got;
  }
}

}  // namespace zelvik
