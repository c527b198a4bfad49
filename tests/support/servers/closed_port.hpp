#pragma once
#include <cstdint>

namespace zelvik::test {

// A loopback port that refuses connections: bound for the object's lifetime
// (so no one else takes it) but never listening.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  uint16_t port() const { return port_; }

 private:
  intptr_t socket_ = -1;  // a descriptor, or a Windows SOCKET
  uint16_t port_ = 0;
};

}  // namespace zelvik::test
