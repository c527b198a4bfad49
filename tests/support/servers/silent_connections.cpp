/*
 * Opens `count` TCP connections to a loopback port in the constructor, holds their sockets without
 * writing to them, and closes them in the destructor. Something must already listen on the port,
 * because a failed connect throws.
 */
#include "support/servers/silent_connections.hpp"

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

namespace {

void close_socket(intptr_t sock) {
#ifdef _WIN32
  ::closesocket(static_cast<SOCKET>(sock));
#else
  ::close(static_cast<int>(sock));
#endif
}

}  // namespace

SilentConnections::SilentConnections(uint16_t port, size_t count) {
#ifdef _WIN32
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  for (size_t i = 0; i < count; ++i) {
#ifdef _WIN32
    const SOCKET made = ::socket(AF_INET, SOCK_STREAM, 0);
    // INVALID_SOCKET becomes -1, so that the one `sock < 0` test below serves both platforms.
    const intptr_t sock = made == INVALID_SOCKET ? -1 : static_cast<intptr_t>(made);
    const int size = sizeof(address);
#else
    const intptr_t sock = ::socket(AF_INET, SOCK_STREAM, 0);
    const socklen_t size = sizeof(address);
#endif
    if (sock < 0) throw std::runtime_error("silent connections: no socket");
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), size) != 0) {
      close_socket(sock);
      throw std::runtime_error("silent connections: connect failed");
    }
    sockets_.push_back(sock);
  }
}

SilentConnections::~SilentConnections() {
  for (intptr_t sock : sockets_) close_socket(sock);
#ifdef _WIN32
  // Pairs with the constructor's WSAStartup, which Winsock counts, and comes after the sockets are
  // closed.
  WSACleanup();
#endif
}

}  // namespace zelvik::test
