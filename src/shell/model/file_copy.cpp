#include "shell/model/file_copy.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace zelvik {
namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(const void* data, size_t size) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::optional<std::string> read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

void refresh_file_copy(const std::filesystem::path& target, std::span<const unsigned char> image,
                       const RenameFn& rename) {
  if (auto current = read_all(target)) {
    if (sha256(current->data(), current->size()) == sha256(image.data(), image.size())) return;
  }
  std::error_code ignored;
  std::filesystem::create_directories(target.parent_path(), ignored);
  auto temp = target.parent_path() / (target.stem().string() + "." + std::to_string(getpid()) + ".tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    out.close();
    if (!out) return;
  }
  if (rename(temp, target)) std::filesystem::remove(temp, ignored);
}

}  // namespace zelvik
