#include "engine/core/download/verify_file.hpp"

#include <sys/stat.h>

#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

bool verify_file(const std::filesystem::path& path, const std::optional<Checksum>& checksum,
                 std::optional<uint64_t> size) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  bool size_matches = !size || static_cast<uint64_t>(info.st_size) == *size;
  if (!checksum) return size_matches;
  bool blank = checksum->blank();
  if (!size_matches && blank) return false;
  if (size_matches) {
    if (size && verify_in_progress.load() == 0) return true;
    if (blank) return true;
  }
  RunningDigest digest(checksum->kind);
  if (!feed_file(digest, path, kVerifyReadSize)) return false;
  return checksum->matches(digest.finish());
}

}  // namespace zelvik
