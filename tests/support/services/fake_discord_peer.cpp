/*
 * Speaks the framed protocol of the Discord client: eight bytes of header, then a JSON payload. On
 * Linux a background thread accepts one connection at a time and hands it to serve_frames, which
 * records each frame, wakes the waiters and sends whatever the current answer function returns.
 * The records, counters and answer function are guarded by mutex_. The destructor marks the peer
 * as stopping, shuts the sockets down to end blocked calls, and then joins the thread.
 */
#include "support/services/fake_discord_peer.hpp"

#include <chrono>

#ifndef _WIN32
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#endif

namespace zelvik::test {

namespace {

// The lowest byte comes first: 02 01 00 00 gives 258. The top byte is cast before its shift so
// that a value of 128 or more doesn't land in the sign bit of an int.
uint32_t little_endian_u32(const unsigned char* b) {
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

}  // namespace

FakeDiscordPeer::Answer FakeDiscordPeer::default_answer() {
  return [](const Frame& frame) -> std::optional<std::string> {
    if (frame.opcode == 0) return ready();
    // Discord answers a command with its nonce and the activity it took.
    nlohmann::json answer = {{"cmd", "SET_ACTIVITY"}, {"evt", nullptr}};
    if (frame.payload.is_object()) {
      // The nonce is echoed as it came, or null when the command has none, so the client can match
      // the answer to its command.
      answer["nonce"] = frame.payload.value("nonce", nlohmann::json());
      if (frame.payload.contains("args") && frame.payload["args"].is_object()) {
        answer["data"] = frame.payload["args"].value("activity", nlohmann::json());
      }
    }
    return reply(answer);
  };
}

// The length counts payload bytes only, not the header: frame(1, "{}") gives 01 00 00 00 02 00 00
// 00 followed by the two payload bytes.
std::string FakeDiscordPeer::frame(uint32_t opcode, const std::string& payload) {
  std::string bytes;
  for (uint32_t value : {opcode, static_cast<uint32_t>(payload.size())}) {
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes + payload;
}

std::string FakeDiscordPeer::ready() {
  return frame(1, R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"username":"test"}}})");
}

std::string FakeDiscordPeer::reply(const nlohmann::json& payload) { return frame(1, payload.dump()); }

void FakeDiscordPeer::answer_with(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

std::vector<FakeDiscordPeer::Frame> FakeDiscordPeer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

size_t FakeDiscordPeer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool FakeDiscordPeer::wait_for_frames(size_t count) {
  std::unique_lock lock(mutex_);
  // The count is a total over all connections since the peer was made, not the frames that arrive
  // during this wait. The result is false when the time runs out.
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return received_.size() >= count; });
}

bool FakeDiscordPeer::wait_for_closed(size_t count) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return closed_ >= count; });
}

void FakeDiscordPeer::serve_frames(const std::function<bool(char*, size_t)>& read,
                                   const std::function<void(const std::string&)>& write) {
  while (true) {
    unsigned char head[8];
    if (!read(reinterpret_cast<char*>(head), 8)) return;
    std::string body(little_endian_u32(head + 4), '\0');
    if (!body.empty() && !read(body.data(), body.size())) return;
    // A body that is not JSON, an empty one included, is kept as a discarded value instead of
    // throwing; is_object() is false for it.
    Frame frame{little_endian_u32(head), nlohmann::json::parse(body, nullptr, false)};
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      received_.push_back(frame);
      // The function is copied under the lock and called after it is released, so an answer may
      // itself call received() or answer_with() without a deadlock.
      answer = answer_;
    }
    changed_.notify_all();
    // The waiters were already woken, so a test can see a frame before its answer has been
    // written.
    if (auto bytes = answer(frame)) write(*bytes);
  }
}

// Linux: a Unix socket. Windows: fake_discord_peer_windows.cpp.
#ifndef _WIN32
namespace {

bool read_all(int fd, char* out, size_t size) {
  size_t got = 0;
  while (got < size) {
    // A stream socket may deliver a frame in pieces, so reading goes on until the full size is
    // there. Zero means the other side closed; that and an error both end the connection.
    const auto n = ::recv(fd, out + got, size - got, 0);
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FakeDiscordPeer::FakeDiscordPeer(std::filesystem::path socket_path) : path_(std::move(socket_path)) {
  std::filesystem::create_directories(path_.parent_path());
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 8) != 0) {
    throw std::runtime_error("fake Discord peer: cannot listen on " + path_.string());
  }
  thread_ = std::thread([this] { serve(); });
}

FakeDiscordPeer::~FakeDiscordPeer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Ends a recv that the serving thread is blocked in; without it the join below could wait for
    // as long as the client stays connected.
    if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
  }
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

void FakeDiscordPeer::serve() {
  while (true) {
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
      client_ = client;
      // Covers a client accepted after the destructor looked at client_ but before it was stored
      // here: the destructor had nothing to shut down, so it is done now.
      if (stopping_) ::shutdown(client, SHUT_RDWR);
    }
    serve_frames(
        [client](char* out, size_t size) { return read_all(client, out, size); },
        [client](const std::string& bytes) { ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL); });
    {
      // Closing and resetting client_ happen under one lock, so the destructor can't shut down a
      // descriptor number that has already been closed and perhaps reused.
      std::lock_guard lock(mutex_);
      ::close(client);
      client_ = -1;
      ++closed_;
      if (stopping_) return;
    }
    changed_.notify_all();
  }
}

#endif

}  // namespace zelvik::test
