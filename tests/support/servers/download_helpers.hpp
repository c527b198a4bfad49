#pragma once
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/download.hpp"

namespace zelvik::test {

// `size` bytes made cheaply: one block of pseudo-random bytes, whose length is
// no power of two (so a body shifted by whole MiB still differs), repeated.
inline std::string make_body(size_t size) {
  static const std::string block = [] {
    std::mt19937_64 random(7);
    std::string bytes(1000003, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  }();
  std::string body;
  body.reserve(size);
  while (body.size() < size) body.append(block, 0, std::min(block.size(), size - body.size()));
  return body;
}

inline std::string sha1_of(std::string_view bytes) {
  RunningDigest digest(ChecksumKind::Sha1);
  digest.update(bytes);
  return digest.finish();
}

inline Checksum sha1_checksum(std::string_view bytes) { return {ChecksumKind::Sha1, sha1_of(bytes)}; }

inline std::string sha512_of(std::string_view bytes) {
  RunningDigest digest(ChecksumKind::Sha512);
  digest.update(bytes);
  return digest.finish();
}

// Records the waits between attempts and takes none.
class RecordedWaits {
 public:
  RetryWaitFn fn() {
    return [this](std::chrono::milliseconds wait) {
      std::lock_guard lock(mutex_);
      waits_.push_back(wait);
      return std::chrono::milliseconds{0};
    };
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::chrono::milliseconds> waits_;
};

// The part files a download left below a folder, at any depth: their paths
// from the folder, sorted; none for a folder that does not exist.
inline std::vector<std::string> part_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->path().extension() == ".part") found.push_back(path_utf8(it->path().lexically_relative(folder)));
  }
  std::ranges::sort(found);
  return found;
}

}  // namespace zelvik::test
