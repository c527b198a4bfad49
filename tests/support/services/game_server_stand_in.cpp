/*
 * Runs a TCP listener on one thread and a reader thread for each accepted client, all meeting at
 * lists guarded by mutex_. The constructor binds, learns its port and starts the acceptor; each
 * reader takes one line from its client, files it and wakes wait_for_greetings(). release() shuts
 * connections down but leaves their descriptors open, and the destructor ends the acceptor, then
 * the readers, and only then closes the descriptors.
 */
#include "support/services/game_server_stand_in.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zelvik::test {

GameServerStandIn::GameServerStandIn() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname() writes it
  // back into `address`.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe2(wake_, O_CLOEXEC) != 0) {
    throw std::runtime_error("game server stand-in: listen failed");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

GameServerStandIn::~GameServerStandIn() {
  (void)::write(wake_[1], "x", 1);
  // Joined first because only the acceptor adds to readers_; afterwards the list can be walked
  // without the lock, which greet() still needs.
  acceptor_.join();
  {
    // Held clients are let go, so that a reader waiting on one ends.
    std::lock_guard lock(mutex_);
    for (const int client : clients_) ::shutdown(client, SHUT_RDWR);
  }
  for (auto& reader : readers_) reader.join();
  for (const int client : clients_) ::close(client);
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

void GameServerStandIn::accept_loop() {
  for (;;) {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) continue;
    // Checked before the listener, so shutdown wins over a connection that is also waiting.
    if (waiting[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    clients_.push_back(client);
    held_.push_back(client);
    readers_.emplace_back([this, client] { greet(client); });
  }
}

void GameServerStandIn::greet(int client) {
  std::string line;
  char c = 0;
  while (::read(client, &c, 1) == 1 && c != '\n') line.push_back(c);
  // End of input or a read error ends the line too, so a client that leaves silently is filed as
  // an empty greeting.
  std::lock_guard lock(mutex_);
  greetings_.push_back(std::move(line));
  greeted_.notify_all();
}

std::vector<std::string> GameServerStandIn::greetings() const {
  std::lock_guard lock(mutex_);
  return greetings_;
}

bool GameServerStandIn::wait_for_greetings(size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return greeted_.wait_for(lock, limit, [&] { return greetings_.size() >= n; });
}

size_t GameServerStandIn::release() {
  std::lock_guard lock(mutex_);
  const size_t released = held_.size();
  for (const int client : held_) {
    (void)::send(client, "go\n", 3, MSG_NOSIGNAL);
    ::shutdown(client, SHUT_RDWR);
  }
  // Closed by the destructor once its reader has ended.
  held_.clear();
  return released;
}

}  // namespace zelvik::test
