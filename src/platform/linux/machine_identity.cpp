/*
 * Collects identity values from small system files under a given root. A file that cannot be read
 * leaves its value empty instead of failing the whole call, and the bytes are kept as read,
 * including a final line feed.
 */
#include "platform/machine_identity.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zelvik::platform {

namespace {

// The file's bytes; empty when it cannot be read. These files are tiny.
std::string small_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A read that fails midway gives nothing rather than a cut-off value.
      content.clear();
      break;
    }
    // Checked before appending, so the result can pass 64 KiB by at most one buffer.
    if (n == 0 || content.size() > 64 * 1024) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return content;
}

}  // namespace

MachineIdentityValues read_machine_identity(const std::filesystem::path& root) {
  MachineIdentityValues values;
  values.machine_guid = small_file(root / "etc/machine-id");
  // The second location is tried when the first is missing, unreadable or empty.
  if (values.machine_guid.empty()) values.machine_guid = small_file(root / "var/lib/dbus/machine-id");
  values.board_product = small_file(root / "sys/class/dmi/id/board_name");
  values.system_product = small_file(root / "sys/class/dmi/id/product_name");
  return values;
}

}  // namespace zelvik::platform
