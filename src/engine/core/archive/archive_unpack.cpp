#include "engine/core/archive/archive_unpack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "engine/core/archive/unpack_session.hpp"

namespace zelvik {

std::expected<int, std::error_code> real_create_file(const std::filesystem::path& file, mode_t mode) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()));
  return fd;
}

std::error_code real_write_all(int fd, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return {errno, std::generic_category()};
    }
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return {};
}

std::error_code real_remove_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return ec;
}

Status unpack_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                      const UnpackSeams& seams) {
  auto opened = open_archive(archive);
  if (!opened) return std::unexpected(opened.error());
  UniqueFd fd(*opened);
  std::array<unsigned char, 2> magic{};
  const ssize_t got = ::read(fd.get(), magic.data(), magic.size());
  const bool gzip = got == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
  return gzip ? unpack_tar_gz(archive, destination, seams) : unpack_zip(archive, destination, seams);
}

}  // namespace zelvik
