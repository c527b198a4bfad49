/*
 * Fills a buffer with kernel random bytes, asking getrandom again until all are there.
 */
#include "platform/system_random.hpp"

#include <sys/random.h>

#include <cerrno>

namespace zelvik::platform {

bool fill_system_random(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(out + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A call may give fewer bytes than asked, so the next continues behind them.
    filled += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace zelvik::platform
