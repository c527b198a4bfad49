#pragma once
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvik::test {

// A stand-in for the Discord desktop client: a Unix socket (on Windows a named
// pipe, fake_discord_peer_windows.cpp) that answers the handshake and each
// command with scripted frames and records what it got. Connections are
// served one after another; a client may connect while another is served.
class FakeDiscordPeer {
 public:
  struct Frame {
    uint32_t opcode = 0;
    nlohmann::json payload;
  };
  // Bytes to answer a received frame with; nothing means stay silent.
  using Answer = std::function<std::optional<std::string>(const Frame&)>;

  // `socket_path`: on Windows the pipe's name (\\.\pipe\NAME).
  explicit FakeDiscordPeer(std::filesystem::path socket_path);
  ~FakeDiscordPeer();

  // The raw bytes of one frame.
  static std::string frame(uint32_t opcode, const std::string& payload);
  static std::string ready();
  static std::string reply(const nlohmann::json& payload);

  void answer_with(Answer answer);
  std::vector<Frame> received() const;
  size_t connections() const;
  // Waits until `count` frames arrived (or 30 s passed).
  bool wait_for_frames(size_t count);
  // Waits until the client closed `count` connections.
  bool wait_for_closed(size_t count);

 private:
  static Answer default_answer();
  // Accepts connections one after another until the peer ends.
  void serve();
  // Answers the frames of one connection until it ends.
  void serve_frames(const std::function<bool(char*, size_t)>& read,
                    const std::function<void(const std::string&)>& write);

  std::filesystem::path path_;
#ifdef _WIN32
  void* listening_ = nullptr;  // the pipe instance the next client connects to
  void* stop_ = nullptr;       // set when the peer ends: every wait gives up
#else
  int listener_ = -1;
#endif
  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  Answer answer_ = default_answer();
  std::vector<Frame> received_;
  size_t connections_ = 0;
  size_t closed_ = 0;
  bool stopping_ = false;
#ifndef _WIN32
  int client_ = -1;  // the connection being served
#endif
};

}  // namespace zelvik::test
