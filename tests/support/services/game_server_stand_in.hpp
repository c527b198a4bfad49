#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zelvik::test {

// A loopback TCP listener standing in for the role-play server (127.0.0.1, a
// free port). Every client's first line is kept as its greeting and the
// connection is held open until release() answers it with "go" and closes
// it: a fixture game told to "connect-wait" goes on only then.
class GameServerStandIn {
 public:
  GameServerStandIn();
  ~GameServerStandIn();
  GameServerStandIn(const GameServerStandIn&) = delete;
  GameServerStandIn& operator=(const GameServerStandIn&) = delete;

  uint16_t port() const { return port_; }
  // The greetings so far, in the order they came.
  std::vector<std::string> greetings() const;
  // Waits until at least `n` clients have greeted.
  bool wait_for_greetings(size_t n, std::chrono::milliseconds limit) const;
  // Answers every held client and closes its connection; the number released.
  size_t release();

 private:
  void accept_loop();
  void greet(int client);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable greeted_;
  std::vector<std::string> greetings_;
  std::vector<int> clients_;  // every connection, closed at the end
  std::vector<int> held_;     // not released yet
  std::vector<std::thread> readers_;
  std::thread acceptor_;
};

}  // namespace zelvik::test
