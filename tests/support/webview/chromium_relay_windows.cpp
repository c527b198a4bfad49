/*
 * Drives a headless Chromium from a test through JSON lines over a loopback socket. The
 * ChromiumRelay constructor opens a listening port and launches the relay script with that port's
 * number; ready() accepts the relay's connection and must succeed before evaluate(), wait_until()
 * or screenshot() use it. On each RelayConnection, listen() starts a reader thread that cuts the
 * stream into lines and sorts them into events, answers matched by id, and the relay's own lines.
 * Callers and the reader share the waiting answers, the relay's line and the reason for the end
 * under mutex_, and changed_ wakes whoever waits on them.
 */
#ifdef _WIN32
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "base/utf8_path.hpp"
#include "support/files/linux_side.hpp"
#include "support/webview/chromium_relay.hpp"

namespace zelvik::test {

using json = nlohmann::json;

namespace {

// Winsock is started once for the process; curl's own start counts apart.
void start_sockets() {
  // The static's initialiser runs once even when several threads arrive together. Its result is
  // dropped: after a failed start, creating a socket fails and reports the error.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// Address and port go in network byte order. Port 0 asks the system for a free port, which is how
// ChromiumRelay gets its own.
sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Waits until `socket` can be read (or, with `write`, connected), within `limit`.
bool ready_within(SOCKET socket, std::chrono::milliseconds limit, bool write) {
  // select() leaves in each set the sockets that are ready. Winsock reports a failed non-blocking
  // connect in the third set, so a refusal ends the wait early, and the FD_ISSET on `set` then
  // turns it into false.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  fd_set failed = set;
  // Whole seconds and the rest in microseconds: 1500 ms becomes 1 and 500000.
  timeval wait{long(limit.count() / 1000), long(limit.count() % 1000 * 1000)};
  return ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &wait) > 0 &&
         FD_ISSET(socket, &set);
}

// To be called right after the failing call, as a later socket call may replace the error code.
std::string socket_error(const char* what) {
  return std::string(what) + " (WSA " + std::to_string(WSAGetLastError()) + ")";
}

}  // namespace

std::string to_base64(std::string_view bytes) {
  // Four characters for each three bytes begun, and one more for the NUL that EVP_EncodeBlock
  // writes: 4 bytes need 4 * 2 + 1 = 9, and the returned length 8 cuts the NUL off.
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                     reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  text.resize(size_t(length));
  return text;
}

std::string from_base64(std::string_view text) {
  std::string bytes(text.size() / 4 * 3 + 3, '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  // Malformed text gives the same empty string as empty input does.
  if (length < 0) return {};
  size_t padding = 0;  // the decoder counts the padding as bytes
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // "TQ==" decodes to a length of 3 with two padding signs, which leaves the one byte "M".
  bytes.resize(size_t(length) - padding);
  return bytes;
}

std::expected<std::unique_ptr<RelayConnection>, std::string> RelayConnection::connect(
    uint16_t port, std::chrono::milliseconds limit) {
  start_sockets();
  const SOCKET made = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (made == INVALID_SOCKET) return std::unexpected(socket_error("no socket for the Chromium relay"));
  // Non-blocking, so that connect() returns at once and the wait is bounded by `limit`, not by the
  // system's own timeout.
  u_long nonblocking = 1;
  ioctlsocket(made, FIONBIO, &nonblocking);
  const sockaddr_in address = loopback(port);
  ::connect(made, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (!ready_within(made, limit, true)) {
    ::closesocket(made);
    return std::unexpected("the Chromium relay at port " + std::to_string(port) + " did not answer");
  }
  // Blocking again, because read_lines() takes a failing recv() for the end of the connection, and
  // a non-blocking socket fails whenever no data is there yet.
  nonblocking = 0;
  ioctlsocket(made, FIONBIO, &nonblocking);
  return std::make_unique<RelayConnection>(made);
}

// Takes over the socket, which the destructor closes. TCP_NODELAY sends each short line at once
// instead of holding it back to be joined with later ones.
RelayConnection::RelayConnection(SOCKET socket) : socket_(socket) {
  BOOL on = TRUE;
  setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// The shutdown wakes a reader blocked in recv(), so the join can end. Remaining answers and the
// `gone` callback run before the join returns, while the members still exist. None of them may
// destroy the connection: the reader would then join itself.
RelayConnection::~RelayConnection() {
  ::shutdown(socket_, SD_BOTH);
  ::closesocket(socket_);
  if (reader_.joinable()) reader_.join();
}

// The listener is stored before the thread starts, so the reader uses it without a lock. A second
// call would assign over a running thread, which terminates the process.
void RelayConnection::listen(Listener listener) {
  listener_ = std::move(listener);
  reader_ = std::thread([this] { read_lines(); });
}

void RelayConnection::read_lines() {
  std::string pending;
  char chunk[65536];
  for (;;) {
    const int got = ::recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    // TCP keeps no line boundaries: a chunk may hold several lines or a part of one. After
    // `{"id":1}\n{"id"` the first line is handled and `{"id"` stays in `pending` for the next
    // chunk.
    pending.append(chunk, size_t(got));
    size_t start = 0;
    for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      handle(pending.substr(start, end - start));
    }
    pending.erase(0, start);
  }
  std::map<int64_t, Answer> left;
  std::string why;
  {
    // Setting gone_ and taking the waiting answers under one lock leaves no gap: call() either
    // registered before this and is answered below, or sees gone_ and refuses at once.
    std::lock_guard lock(mutex_);
    // A reason the relay gave earlier is kept, as it says more than the closed socket does.
    if (gone_.empty()) gone_ = "the connection to the Chromium relay closed";
    why = gone_;
    left = std::exchange(waiting_, {});
    changed_.notify_all();
  }
  // Run without the lock, since the answer that call_and_wait() registers locks mutex_ itself.
  for (auto& [id, answered] : left) {
    if (answered) answered(std::unexpected(why));
  }
  if (listener_.gone) listener_.gone(why);
}

void RelayConnection::handle(const std::string& line) {
  // Parsing without exceptions turns a malformed line into a discarded value, which is no object
  // and is skipped.
  json message = json::parse(line, nullptr, false);
  if (!message.is_object()) return;
  if (message.contains("event")) {
    // Called with no lock held, so a listener may make calls of its own. It must not wait for
    // their answers here, as this thread is the one that delivers them.
    if (listener_.event) listener_.event(message.value("event", ""), message.value("params", json::object()));
    return;
  }
  if (message.contains("id") && message["id"].is_number_integer()) {
    Answer answered;
    {
      std::lock_guard lock(mutex_);
      auto found = waiting_.find(message["id"].get<int64_t>());
      if (found == waiting_.end()) return;
      // Moved out under the lock and run after it. An entry whose call_and_wait() has timed out is
      // still in the map, so its late answer is found and removed here too.
      answered = std::move(found->second);
      waiting_.erase(found);
    }
    if (!answered) return;
    if (message.contains("error")) {
      answered(std::unexpected(message.value("error", "")));
    } else {
      answered(message.value("result", json::object()));
    }
    return;
  }
  std::lock_guard lock(mutex_);
  if (message.contains("gone")) {
    // From here on call() refuses new calls, while those already waiting are answered when
    // read_lines() ends.
    gone_ = "Chromium's page is gone: " + message.value("gone", "");
  } else if (!relay_line_) {
    // The first such line is kept and later ones are dropped.
    relay_line_ = std::move(message);
  }
  changed_.notify_all();
}

void RelayConnection::call(const std::string& method, json params, Answer answered) {
  int64_t id = 0;
  std::string why;
  {
    // The answer is registered before the line is sent, because the reader may receive the reply
    // before send() has returned.
    std::lock_guard lock(mutex_);
    why = gone_;
    if (why.empty()) {
      id = next_id_++;
      waiting_[id] = std::move(answered);
    }
  }
  // On a connection already ended the answer runs right here, on the caller's thread and before
  // call() returns.
  if (!why.empty()) {
    if (answered) answered(std::unexpected(why));
    return;
  }
  // The compact dump escapes line breaks inside strings, so the newline at the end is the line's
  // only one. Invalid UTF-8 is replaced instead of throwing.
  const std::string line = json{{"id", id}, {"method", method}, {"params", std::move(params)}}.dump(
                               -1, ' ', false, json::error_handler_t::replace) +
                           "\n";
  // Keeps lines from two threads from mixing. It is a mutex of its own so that a send() that
  // blocks does not stop the reader, which needs mutex_.
  std::lock_guard lock(write_mutex_);
  for (size_t sent = 0; sent < line.size();) {
    const int put = ::send(socket_, line.data() + sent, int(line.size() - sent), 0);
    if (put <= 0) break;  // the reader sees the end and answers every waiting call
    sent += size_t(put);
  }
}

std::expected<json, std::string> RelayConnection::call_and_wait(const std::string& method, json params,
                                                                std::chrono::milliseconds limit) {
  // Shared with the answer, which may arrive after this wait has timed out and must then still
  // have a place to write to.
  auto state = std::make_shared<std::optional<std::expected<json, std::string>>>();
  call(method, std::move(params), [this, state](std::expected<json, std::string> answer) {
    std::lock_guard lock(mutex_);
    *state = std::move(answer);
    changed_.notify_all();
  });
  // The condition is tested before the first sleep, so an answer that came before this lock is not
  // missed. Called on the reader thread, this would wait for itself until the limit.
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, limit, [&] { return state->has_value(); })) {
    return std::unexpected(method + " had no answer from Chromium within " + std::to_string(limit.count()) +
                           " ms");
  }
  return std::move(**state);
}

// Returns early and empty when the connection ends first. The line stays stored, so a later call
// gives it again at once.
std::optional<json> RelayConnection::wait_for_relay_line(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, limit, [&] { return relay_line_.has_value() || !gone_.empty(); });
  return relay_line_;
}

std::string RelayConnection::gone() const {
  std::lock_guard lock(mutex_);
  return gone_;
}

ChromiumRelay::ChromiumRelay(const std::filesystem::path& profile_folder) {
  start_sockets();
  // Whatever the folder held is deleted, so no state of an earlier run reaches this one.
  std::filesystem::remove_all(profile_folder);
  std::filesystem::create_directories(profile_folder);
  listening_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = loopback(0);
  int size = sizeof address;
  // Listening before the relay starts lets its connection queue until ready() accepts it.
  // getsockname() then tells which port the system chose for port 0.
  if (listening_ == INVALID_SOCKET || ::bind(listening_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listening_, 1) != 0 ||
      ::getsockname(listening_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    failure_ = socket_error("no loopback socket for the Chromium relay");
    return;
  }
  owner_port_ = ntohs(address.sin_port);
  // `timeout` ends a relay (and with it its Chromium) that a crashed test left behind.
  const std::wstring script = L"exec timeout 1200 /usr/bin/node '" + std::wstring(L"" ZELVIK_CHROMIUM_RELAY) +
                              L"' " + std::to_wstring(owner_port_) + L" '" + linux_name(profile_folder) +
                              L"'";
  started_ = start_linux_program(L"Z:\\bin\\sh -c \"" + script + L"\"");
  if (!started_) failure_ = "the Chromium relay (Node) did not start";
}

ChromiumRelay::~ChromiumRelay() {
  // The owner's end of the connection ends Chromium and the relay.
  owner_.reset();
  if (listening_ != INVALID_SOCKET) ::closesocket(listening_);
}

bool ChromiumRelay::ready(std::chrono::milliseconds limit) {
  // Once a connection was accepted, a further call repeats the first outcome: port_ stays 0 if
  // Chromium did not come up.
  if (owner_) return port_ != 0;
  if (!started_) return false;
  // A listening socket counts as readable when a connection is queued, so the accept() below does
  // not block.
  if (!ready_within(listening_, limit, false)) {
    failure_ = "the Chromium relay did not connect within " + std::to_string(limit.count() / 1000) + " s";
    return false;
  }
  const SOCKET accepted = ::accept(listening_, nullptr, nullptr);
  if (accepted == INVALID_SOCKET) {
    failure_ = socket_error("the Chromium relay's connection was not accepted");
    return false;
  }
  owner_ = std::make_unique<RelayConnection>(accepted);
  // Runs on the reader thread, hence console_mutex_ around what the test's thread reads. A new
  // script context is counted for wait_until(); events that yield no text are dropped.
  owner_->listen({[this](const std::string& name, const json& params) {
                    if (name == "Runtime.executionContextCreated") {
                      std::lock_guard lock(console_mutex_);
                      ++contexts_;
                      replaced_.notify_all();
                      return;
                    }
                    std::string text;
                    const json entry = params.value("entry", json::object());
                    if (name == "Log.entryAdded" && entry.value("level", "") == "error") {
                      text = entry.value("text", "");
                    } else if (name == "Runtime.consoleAPICalled" && params.value("type", "") == "error") {
                      // Arguments are joined as JSON without a separator, strings in their quotes;
                      // one that carries no value adds "null".
                      for (const auto& arg : params.value("args", json::array()))
                        text += arg.value("value", json()).dump();
                    } else if (name == "Network.loadingFailed") {
                      text = "a request failed: " + params.dump();
                    } else if (name == "Runtime.exceptionThrown") {
                      text = params.value("exceptionDetails", json::object()).dump();
                    }
                    if (text.empty()) return;
                    std::lock_guard lock(console_mutex_);
                    console_errors_.push_back(std::move(text));
                  },
                  {}});
  // The owner's own view of the console.
  owner_->call("Runtime.enable");
  owner_->call("Log.enable");
  owner_->call("Network.enable");
  const auto line = owner_->wait_for_relay_line(limit);
  // A line without "ready" gives its "failed" text, or the whole line if it has none. No line at
  // all means the limit passed or the connection ended.
  if (!line || !line->contains("ready")) {
    failure_ = line ? "Chromium did not start: " + line->value("failed", line->dump())
                    : "Chromium did not come up: " + owner_->gone();
    return false;
  }
  port_ = (*line)["ready"].value("port", uint16_t(0));
  return port_ != 0;
}

std::expected<json, std::string> ChromiumRelay::evaluate(const std::string& expression) {
  auto answer = owner_->call_and_wait(
      "Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}});
  if (!answer) return std::unexpected(answer.error());
  if (answer->contains("exceptionDetails")) {
    return std::unexpected("the page threw: " + (*answer)["exceptionDetails"].dump());
  }
  // An undefined result carries no value and comes back as JSON null.
  return (*answer)["result"].value("value", json());
}

bool ChromiumRelay::wait_until(const std::string& expression, std::chrono::milliseconds limit) {
  // The page polls itself every 50 ms, so one call covers the whole wait. `expression` must be a
  // single expression; a throw counts as not yet true, and a promise counts as true at once
  // because it is not awaited.
  const std::string script =
      "new Promise((resolve) => { const end = Date.now() + " + std::to_string(limit.count()) +
      "; const look = () => { let value = false; try { value = (" + expression +
      "); } catch (e) {} if (value) resolve(true); else if (Date.now() > end) resolve(false); "
      "else setTimeout(look, 50); }; look(); })";
  // A page replaced while it looks (a navigation, a reload) ends the look: it looks again in the new one.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !owner_->gone().empty()) return false;
    // The ten seconds on top let the page's own deadline answer false before the call gives up.
    auto answer = owner_->call_and_wait(
        "Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}},
        left + std::chrono::seconds(10));
    if (answer && !answer->contains("exceptionDetails"))
      return (*answer)["result"].value("value", false) == true;
    // Looked too early or too late: again once the page has a new document.
    std::unique_lock lock(console_mutex_);
    const int seen = contexts_;
    // A failed call waits for a new script context before looking again; an answer with an
    // exception goes round at once.
    if (!answer) replaced_.wait_for(lock, left, [&] { return contexts_ != seen; });
  }
}

// Returns a copy, as the reader thread may append at any moment.
std::vector<std::string> ChromiumRelay::console_errors() const {
  std::lock_guard lock(console_mutex_);
  return console_errors_;
}

bool ChromiumRelay::screenshot(const std::filesystem::path& file) {
  // The screen at rest: a dialog caught in its opening transition is half
  // drawn. One that never settles is pictured as it is.
  (void)wait_until(
      "document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations "
      "=== "
      "Infinity)",
      std::chrono::seconds(5));
  const auto shot = owner_->call_and_wait("Page.captureScreenshot", {{"format", "png"}});
  if (!shot) return false;
  const std::string bytes = from_base64(shot->value("data", ""));
  std::filesystem::create_directories(file.parent_path());
  // Binary mode keeps Windows from turning the picture's newline bytes into two.
  std::ofstream out(file, std::ios::binary);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

std::filesystem::path test_artifacts_folder() {
  const auto* test = testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = utf8_path(ZELVIK_TEST_ARTIFACTS);
  // Outside a running test the base folder itself is used. A parameterised test's name holds a
  // slash, so "Suite.Name/0" becomes a folder within a folder.
  if (test) folder /= utf8_path(std::string(test->test_suite_name()) + "." + test->name());
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace zelvik::test
#endif
