/*
 * Holds a loopback TCP port on which nothing listens: the socket is bound but never set to listen,
 * so connections are refused while the object keeps the port.
 */
#include "support/closed_port.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zelvik::test {

ClosedPort::ClosedPort() {
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The address still has port 0, which lets the system choose a free one; getsockname then tells
  // which.
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("closed port: bind failed");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace zelvik::test
