/*
 * Decides whether a file on disk can be accepted, trying the cheap size test first and reading the
 * content only when that does not settle it.
 */
#include "engine/core/download/verify_file.hpp"

#include "engine/core/runtime/process_state.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

bool verify_file(const std::filesystem::path& path, const std::optional<Checksum>& checksum,
                 std::optional<uint64_t> size) {
  auto status = platform::entry_status(path);
  if (!status) return false;
  bool size_matches = !size || status->size == *size;
  if (!checksum) return size_matches;
  bool blank = checksum->blank();
  if (!size_matches && blank) return false;
  if (size_matches) {
    // An unknown size also counts as matching, so `size` is tested again: without it only the
    // digest can vouch for the file.
    if (size && verify_in_progress.load() == 0) return true;
    if (blank) return true;
  }
  RunningDigest digest(checksum->kind);
  if (!feed_file(digest, path, kVerifyReadSize)) return false;
  return checksum->matches(digest.finish());
}

}  // namespace zelvik
