/*
 * Binds a TCP socket to a loopback port the system picks and keeps it bound until destruction,
 * without ever calling listen.
 */
#include "support/servers/closed_port.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <stdexcept>

namespace zelvik::test {

ClosedPort::ClosedPort() {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  const SOCKET sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // Maps the Windows failure value to -1, so one check below serves both systems.
  socket_ = sock == INVALID_SOCKET ? -1 : static_cast<intptr_t>(sock);
  int size = sizeof(sockaddr_in);
#else
  socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
  socklen_t size = sizeof(sockaddr_in);
#endif
  // The port stays zero, which lets bind choose a free one; getsockname then writes the chosen
  // port into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (socket_ < 0 || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("closed port: bind failed");
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
#ifdef _WIN32
  if (socket_ >= 0) ::closesocket(static_cast<SOCKET>(socket_));
  WSACleanup();
#else
  if (socket_ >= 0) ::close(socket_);
#endif
}

}  // namespace zelvik::test
