#include "platform/shared_hold.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace zelvik::platform {

namespace {

std::error_code last_errno() { return {errno, std::generic_category()}; }

// The hold file at `file`, opened to be looked at: nullopt when nothing is
// there. Only a plain file is opened, never through a link, and without
// waiting: opening a pipe blocks until a writer comes, and a device may act
// on being opened, so the name is looked at first and the open file checked
// to be the one looked at.
std::expected<std::optional<FileHandle>, std::error_code> open_hold(const std::filesystem::path& file) {
  struct stat named {};
  if (::lstat(file.c_str(), &named) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_errno());
  }
  if (!S_ISREG(named.st_mode)) return std::unexpected(std::make_error_code(std::errc::not_supported));
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return std::unexpected(last_errno());
  }
  FileHandle opened(fd);
  struct stat held {};
  if (::fstat(fd, &held) != 0) return std::unexpected(last_errno());
  if (!S_ISREG(held.st_mode) || held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
    return std::unexpected(std::make_error_code(std::errc::not_supported));
  }
  return std::optional<FileHandle>(std::move(opened));
}

// True while a shared holder keeps the open file. An exclusive flock is
// refused while any shared one is held, whoever holds it; a probe that gets
// it gives it back when its handle closes.
std::expected<bool, std::error_code> probe(const FileHandle& file) {
  while (::flock(file.native(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    if (errno != EINTR) return std::unexpected(last_errno());
  }
  return false;
}

}  // namespace

std::expected<SharedHold, std::error_code> SharedHold::take(const std::filesystem::path& file) {
  auto opened =
      FileHandle::create(file, {.existing = ExistingFile::Append, .permissions = 0600, .follow_link = false});
  if (!opened) return std::unexpected(opened.error());
  // Waits only for a probe, which holds the file for a moment.
  while (::flock(opened->native(), LOCK_SH) != 0) {
    if (errno != EINTR) return std::unexpected(last_errno());
  }
  return SharedHold(std::move(*opened));
}

std::expected<bool, std::error_code> held_shared(const std::filesystem::path& file) {
  auto opened = open_hold(file);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return false;
  return probe(**opened);
}

std::expected<std::optional<std::string>, std::error_code> held_shared_content(
    const std::filesystem::path& file) {
  auto opened = open_hold(file);
  if (!opened) return std::unexpected(opened.error());
  if (!*opened) return std::nullopt;
  auto held = probe(**opened);
  if (!held) return std::unexpected(held.error());
  if (!*held) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    auto got = (*opened)->read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return content;
    content.append(buffer, *got);
  }
}

std::error_code wait_until_released(const std::filesystem::path& file) {
  auto opened = open_hold(file);
  if (!opened) return opened.error();
  if (!*opened) return {};
  // Granted once the last shared holder has gone; given back at once by the close.
  while (::flock((*opened)->native(), LOCK_EX) != 0) {
    if (errno != EINTR) return last_errno();
  }
  return {};
}

}  // namespace zelvik::platform
