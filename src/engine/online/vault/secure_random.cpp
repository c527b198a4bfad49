/*
 * Fills a string with random bytes, trying the system source first and OpenSSL second. Bytes are
 * returned only after a source reports success, so the zero-filled buffer never escapes.
 */
#include "engine/online/vault/secure_random.hpp"

#include <openssl/rand.h>

#include <climits>

#include "base/panic.hpp"
#include "platform/system_random.hpp"

namespace zelvik {

std::string secure_random_bytes(size_t size) {
  std::string bytes(size, '\0');
  if (platform::fill_system_random(bytes.data(), bytes.size())) return bytes;
  if (size <= INT_MAX &&
      RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) == 1) {
    return bytes;
  }
  throw Panic("no random source answers: neither getrandom nor the OpenSSL generator");
}

}  // namespace zelvik
