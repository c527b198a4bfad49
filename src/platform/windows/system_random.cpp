/*
 * Fills a buffer with random bytes from the system's preferred generator.
 */
#include "platform/system_random.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>

namespace zelvik::platform {

bool fill_system_random(void* buffer, size_t size) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    // The call takes its length as a 32-bit ULONG, so 3 GiB goes in three chunks.
    const auto chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
    out += chunk;
    size -= chunk;
  }
  return true;
}

}  // namespace zelvik::platform
