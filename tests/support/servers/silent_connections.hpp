#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvik::test {

// Loopback TCP connections to a port that never send a byte (a client that
// stalls before its TLS hello), closed when the object ends.
class SilentConnections {
 public:
  SilentConnections(uint16_t port, size_t count);
  ~SilentConnections();
  SilentConnections(const SilentConnections&) = delete;
  SilentConnections& operator=(const SilentConnections&) = delete;

 private:
  std::vector<intptr_t> sockets_;  // descriptors, or Windows SOCKETs
};

}  // namespace zelvik::test
