#pragma once
#ifdef _WIN32
// The Windows side of the Chromium relay (tests/support/webview/chromium_relay.mjs):
// the test starts the relay on the Linux side, which starts a headless
// Chromium and relays its page's DevTools session as JSON lines over
// loopback TCP. The test holds the owner's connection (Chromium and the relay
// end with it); the program under test connects as one more client.
#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zelvik::test {

// One connection to the relay: calls of the page's DevTools session, the
// page's events, and the relay's own lines (ready, failed, gone).
class RelayConnection {
 public:
  // What comes from the reader thread: an event (its name and params), or
  // the connection's end (why, never empty).
  struct Listener {
    std::function<void(const std::string& name, const nlohmann::json& params)> event;
    std::function<void(const std::string& why)> gone;
  };
  using Answer = std::function<void(std::expected<nlohmann::json, std::string>)>;

  // Connects to a relay's port within `limit`; the failure's text otherwise.
  static std::expected<std::unique_ptr<RelayConnection>, std::string> connect(
      uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10));
  explicit RelayConnection(SOCKET socket);
  ~RelayConnection();
  RelayConnection(const RelayConnection&) = delete;
  RelayConnection& operator=(const RelayConnection&) = delete;

  // Before the first call; the reader starts with it.
  void listen(Listener listener);
  // Sends a call; `answered` runs on the reader thread with the result, or
  // the protocol's refusal, or the connection's end.
  void call(const std::string& method, nlohmann::json params = nlohmann::json::object(),
            Answer answered = {});
  // A call waited for, within `limit` (a refusal, a drop or the limit give
  // the text naming it).
  std::expected<nlohmann::json, std::string> call_and_wait(
      const std::string& method, nlohmann::json params = nlohmann::json::object(),
      std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The first relay line that is neither an answer nor an event (the
  // owner's "ready" or "failed"), within `limit`.
  std::optional<nlohmann::json> wait_for_relay_line(std::chrono::milliseconds limit);
  // Why the connection ended; "" while it is open.
  std::string gone() const;

 private:
  void read_lines();
  void handle(const std::string& line);

  SOCKET socket_;
  Listener listener_;
  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  int64_t next_id_ = 1;
  std::map<int64_t, Answer> waiting_;
  std::optional<nlohmann::json> relay_line_;
  std::string gone_;
  std::thread reader_;
};

// The relay and its Chromium, started for one test; ended with it.
class ChromiumRelay {
 public:
  // Starts the relay with Chromium's profile in `profile_folder` (made
  // empty); ready() tells whether Chromium came up.
  explicit ChromiumRelay(const std::filesystem::path& profile_folder);
  ~ChromiumRelay();
  ChromiumRelay(const ChromiumRelay&) = delete;
  ChromiumRelay& operator=(const ChromiumRelay&) = delete;

  // Within `limit`: Chromium runs and its page's session is relayed.
  bool ready(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // What failed, when ready() said no.
  const std::string& failure() const { return failure_; }
  // The port further clients connect to.
  uint16_t port() const { return port_; }
  // The test's own connection to the page's session.
  RelayConnection& owner() { return *owner_; }

  // The page's own answer to `expression` (awaited when it is a promise),
  // as JSON; a thrown error or a failed call gives its text.
  std::expected<nlohmann::json, std::string> evaluate(const std::string& expression);
  // Within `limit`: the page's `expression` turns true (the page looks
  // itself, as the page tests' waits do).
  bool wait_until(const std::string& expression, std::chrono::milliseconds limit = std::chrono::seconds(30));
  // The errors the page's console showed so far (its own, the engine's).
  std::vector<std::string> console_errors() const;
  // A PNG of the page as drawn once its transitions have ended (at most 5 s), written to `file`.
  bool screenshot(const std::filesystem::path& file);

 private:
  SOCKET listening_ = INVALID_SOCKET;
  uint16_t owner_port_ = 0;
  uint16_t port_ = 0;
  std::string failure_;
  bool started_ = false;
  std::unique_ptr<RelayConnection> owner_;
  mutable std::mutex console_mutex_;
  std::condition_variable replaced_;
  int contexts_ = 0;  // the page's script contexts made so far
  std::vector<std::string> console_errors_;
};

// Bytes cross the relay in Base64, as the DevTools protocol carries them.
std::string to_base64(std::string_view bytes);
std::string from_base64(std::string_view text);

// The folder of a test's saved pictures and records: the build folder's
// artifacts/<test suite>.<test name>/, made on first use.
std::filesystem::path test_artifacts_folder();

}  // namespace zelvik::test
#endif
