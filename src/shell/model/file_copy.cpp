#include "shell/model/file_copy.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <array>
#include <string_view>

#include "base/utf8_path.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"

namespace zelvik {
namespace {

using Digest = std::array<unsigned char, 32>;

Digest sha256(const void* data, size_t size) {
  Digest digest{};
  unsigned int length = 0;
  EVP_Digest(data, size, digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

}  // namespace

// Not write_file_atomic: the loader copy has a temporary name of its own
// ("<stem>.<pid>.tmp", one per process, no sequence number) and a single
// rename attempt, after which the old copy simply stays.
void refresh_file_copy(const std::filesystem::path& target, std::span<const unsigned char> image,
                       const RenameFn& rename) {
  const std::string_view bytes(reinterpret_cast<const char*>(image.data()), image.size());
  if (auto current = read_whole_file(target); current && current->has_value()) {
    if (sha256((*current)->data(), (*current)->size()) == sha256(bytes.data(), bytes.size())) return;
  }
  (void)platform::create_folders(target.parent_path());
  const auto temp = target.parent_path() / utf8_path(fmt::format("{}.{}.tmp", path_utf8(target.stem()),
                                                                 platform::current_process_id()));
  if (write_whole_file(temp, bytes)) return;
  if (rename(temp, target)) (void)platform::remove_file(temp);
}

}  // namespace zelvik
