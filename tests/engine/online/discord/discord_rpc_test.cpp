/*
 * Runs discord_rpc_thread against a fake Discord peer on a local socket and checks the frames the
 * peer received and the lines the thread logged. The DiscordThread fixture feeds updates through a
 * channel and replaces the clock, the log and the opening of the pipe, so a test decides when the
 * next connection attempt is due. Dropping the sender closes the channel and ends the thread,
 * which has to be joined before the fixture's fields go away. The last two tests call discord_wait
 * and the frame codec directly, without that thread.
 */
#include "engine/online/discord/discord_rpc.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/utf8_path.hpp"
#include "engine/online/discord/ipc_frame.hpp"
#include "platform/process_info.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/fake_discord_peer.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
using test::FakeDiscordPeer;
using namespace std::chrono_literals;

// Where a Discord client listens as the n-th: in the runtime folder here, on
// the machine's named pipes on Windows (one test at a time uses them).
std::filesystem::path discord_socket(const std::filesystem::path& runtime, int n) {
#ifdef _WIN32
  (void)runtime;
  return utf8_path(fmt::format("\\\\.\\pipe\\discord-ipc-{}", n));
#else
  return runtime / ("discord-ipc-" + std::to_string(n));
#endif
}

// The Discord thread against a fake peer in a private runtime folder, on a
// clock the test moves.
class DiscordThread : public ::testing::Test {
 protected:
  test::TempDir runtime;
  // Declared after runtime, whose path it uses. It makes discord_ipc_paths look in the private
  // folder.
  test::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.path().string()};
  // Atomic because the test moves it while the Discord thread reads it through seams.now.
  std::atomic<int64_t> clock_seconds{1000};
  // Counts calls of open_pipe, not sockets tried: one attempt may go through several paths.
  std::atomic<size_t> attempts{0};
  // Guards log_lines, which the Discord thread appends to while the test reads.
  std::mutex log_mutex;
  std::condition_variable log_changed;
  std::vector<std::string> log_lines;
  // Read at each connection, so a test that needs a shorter limit sets it before start().
  std::chrono::milliseconds read_limit = 10s;
  std::optional<PresenceSender> sender;
  std::thread thread;

  void start() {
    auto [send, receive] = Channel<PresenceUpdate>::make();
    sender = std::move(send);
    DiscordSeams seams;
    seams.open_pipe = [this]() -> std::unique_ptr<platform::LocalSocket> {
      ++attempts;
      // The first path that accepts a connection wins. A null pipe tells the thread that no
      // Discord is running.
      for (const auto& path : discord_ipc_paths()) {
        if (auto pipe = platform::connect_local_socket(path, read_limit)) return std::move(*pipe);
      }
      return nullptr;
    };
    seams.now = [this] {
      return std::chrono::steady_clock::time_point(std::chrono::seconds(clock_seconds.load()));
    };
    // Moving clock_seconds wakes nobody, so the thread has to wake often by itself to notice the
    // new time.
    seams.poll = 5ms;
    seams.log = [this](std::string_view line) {
      std::lock_guard lock(log_mutex);
      log_lines.emplace_back(line);
      log_changed.notify_all();
    };
    seams.pid = 4242;
    thread = std::thread(discord_rpc_thread, std::move(receive), std::move(seams));
  }
  // The sender goes first: the thread ends when its channel closes, and joining before that would
  // wait forever. A second call does nothing, so TearDown may follow a test that has already
  // stopped the thread.
  void stop() {
    sender.reset();
    if (thread.joinable()) thread.join();
  }
  void TearDown() override { stop(); }

  void update(const std::string& app, const json& activity) { ASSERT_TRUE(sender->send({app, activity})); }
  // The count is the total of lines so far, not of new ones. A failed ASSERT_ leaves only this
  // helper, and the calling test goes on.
  void wait_for_log(size_t count) {
    std::unique_lock lock(log_mutex);
    ASSERT_TRUE(log_changed.wait_for(lock, 30s, [&] { return log_lines.size() >= count; }));
  }
  void wait_for_attempts(size_t count) {
    // The sleeps add up to at least 30 s before the attempt count is judged.
    for (int i = 0; i < 30000 && attempts.load() < count; ++i) std::this_thread::sleep_for(1ms);
    ASSERT_GE(attempts.load(), count);
  }
  std::vector<std::string> logged() {
    std::lock_guard lock(log_mutex);
    return log_lines;
  }
  std::filesystem::path socket_path(int n = 0) { return discord_socket(runtime.path(), n); }
};

TEST_F(DiscordThread, ConnectsAtOnceAndSetsTheActivity) {
  // Only the socket numbered 3 exists, so the search has to go past the lower numbers.
  FakeDiscordPeer peer(socket_path(3));
  start();
  update("1234", {{"state", "В лаунчере"}});
  ASSERT_TRUE(peer.wait_for_frames(2));
  const auto frames = peer.received();
  EXPECT_EQ(frames[0].opcode, 0u);
  EXPECT_EQ(frames[0].payload, json({{"v", 1}, {"client_id", "1234"}}));
  EXPECT_EQ(frames[1].opcode, 1u);
  EXPECT_EQ(frames[1].payload, json({{"cmd", "SET_ACTIVITY"},
                                     {"args", {{"pid", 4242}, {"activity", {{"state", "В лаунчере"}}}}},
                                     {"nonce", "zelvik-1"}}));
  wait_for_log(1);
  EXPECT_EQ(logged(), std::vector<std::string>{"[discord] подключено"});
}

TEST_F(DiscordThread, NotRunningIsLoggedOnceOverManyAttempts) {
  start();
  update("1234", {});
  wait_for_attempts(1);
  // The clock goes from 1000 to 1021, 1042 and 1063, each step just over the 20 s gap, which makes
  // attempts 2, 3 and 4.
  for (size_t n = 2; n <= 4; ++n) {
    clock_seconds += 21;
    wait_for_attempts(n);
  }
  // Within 20 s of an attempt nothing is tried.
  clock_seconds += 5;
  // Real time for about ten polls of 5 ms, in which an attempt made too early would show.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(attempts.load(), 4u);
  EXPECT_EQ(logged(), std::vector<std::string>{"[discord] Discord не запущен"});

  FakeDiscordPeer peer(socket_path());
  clock_seconds += 21;
  wait_for_log(2);
  EXPECT_EQ(logged().back(), "[discord] подключено");
}

TEST_F(DiscordThread, OnlyTheNewestOfQueuedUpdatesIsSent) {
  FakeDiscordPeer peer(socket_path());
  auto [send, receive] = Channel<PresenceUpdate>::make();
  // Queued before the thread runs: the three collapse into the third.
  for (int i = 1; i <= 3; ++i) send.send({"1234", {{"n", i}}});
  // Kept in the fixture so that stop() can close this channel too. start() is not used because it
  // launches the thread before anything can be queued.
  sender = std::move(send);
  DiscordSeams seams = DiscordSeams::real();
  seams.log = [](std::string_view) {};
  thread = std::thread(discord_rpc_thread, std::move(receive), std::move(seams));
  ASSERT_TRUE(peer.wait_for_frames(2));
  // Joined before the frames are counted, so no later one can arrive: a handshake and a single
  // activity.
  stop();
  const auto frames = peer.received();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].payload["args"]["activity"], json({{"n", 3}}));
}

TEST_F(DiscordThread, RefusedActivityKeepsTheConnection) {
  FakeDiscordPeer peer(socket_path());
  peer.answer_with([](const FakeDiscordPeer::Frame& frame) -> std::optional<std::string> {
    if (frame.opcode == 0) return FakeDiscordPeer::ready();
    if (frame.payload["args"]["activity"] == json{{"n", 1}}) {
      return FakeDiscordPeer::reply({{"evt", "ERROR"}, {"data", {{"code", 4000}, {"message", "bad\nline"}}}});
    }
    return FakeDiscordPeer::reply({{"evt", nullptr}});
  });
  start();
  update("1234", {{"n", 1}});
  ASSERT_TRUE(peer.wait_for_frames(2));
  // Frame 2 having arrived does not mean its answer was read. The second log line does.
  wait_for_log(2);
  update("1234", {{"n", 2}});
  ASSERT_TRUE(peer.wait_for_frames(3));
  EXPECT_EQ(peer.connections(), 1u);
  // The nonce counts on after a refusal, within the same connection.
  EXPECT_EQ(peer.received()[2].payload["nonce"], "zelvik-2");
  EXPECT_EQ(logged(), (std::vector<std::string>{"[discord] подключено",
                                                "[discord] Discord не принял статус: bad\nline"}));
}

TEST_F(DiscordThread, HandshakeRefusals) {
  struct Case {
    // The raw bytes sent back. The handwritten header contains zero bytes, so its string is built
    // with an explicit length of 8; otherwise it would end at the first zero.
    std::string reply;
    std::string logged;
  } cases[] = {
      // Discord's own close frame for an unknown application.
      {std::string("\x02\x00\x00\x00\x2B\x00\x00\x00", 8) + R"({"code":4000,"message":"Invalid Client ID"})",
       "[discord] Discord отказал: Invalid Client ID"},
      {FakeDiscordPeer::frame(2, "{}"), "[discord] Discord отказал: неверный Application ID?"},
      {FakeDiscordPeer::frame(1, R"({"evt":"NOPE"})"), "[discord] Discord отказал: неверный Application ID?"},
      {FakeDiscordPeer::frame(1, "not json"), "[discord] Discord отказал: неверный Application ID?"},
  };
  for (const auto& c : cases) {
    // No lock is needed, since no Discord thread runs between stop() and the next start().
    log_lines.clear();
    FakeDiscordPeer peer(socket_path());
    peer.answer_with([&](const FakeDiscordPeer::Frame&) -> std::optional<std::string> { return c.reply; });
    start();
    update("1", {});
    wait_for_log(1);
    EXPECT_EQ(logged(), std::vector<std::string>{c.logged});
    // The next start() assigns to thread, and assigning to a std::thread that is still joinable
    // terminates the program.
    stop();
  }
}

TEST_F(DiscordThread, ASilentPeerIsDroppedAndReconnectionStartsTheNonceAgain) {
  // Short enough to keep the test quick, long enough that the peer's prompt
  // handshake answer still arrives in time on a loaded machine (a sanitizer
  // build beside other builds once took longer than 200 ms).
  read_limit = 1s;
  // Declared before the peer: its thread reads the switch until the peer is gone.
  std::atomic<bool> silent{true};
  FakeDiscordPeer peer(socket_path());
  // The handshake is answered even while silent, so the connection is made first and then lost
  // over the unanswered activity.
  peer.answer_with([&](const FakeDiscordPeer::Frame& frame) -> std::optional<std::string> {
    if (frame.opcode == 0) return FakeDiscordPeer::ready();
    if (silent) return std::nullopt;
    return FakeDiscordPeer::reply({{"evt", nullptr}});
  });
  start();
  update("1234", {{"n", 1}});
  wait_for_log(2);
  EXPECT_EQ(logged()[1], "[discord] связь потеряна: нет ответа");
  // Switched before the clock moves, or the second connection could go unanswered as well.
  silent = false;
  clock_seconds += 21;
  // Two frames for each connection. The second activity goes out without a new update being sent,
  // so the thread keeps the last one.
  ASSERT_TRUE(peer.wait_for_frames(4));
  EXPECT_EQ(peer.received()[3].payload["nonce"], "zelvik-1");
  EXPECT_EQ(peer.connections(), 2u);
}

TEST_F(DiscordThread, EmptyApplicationIdAndClosedChannelCloseThePipe) {
  FakeDiscordPeer peer(socket_path());
  start();
  update("1234", {});
  ASSERT_TRUE(peer.wait_for_frames(2));
  // An empty id closes the pipe without sending a frame, which is why the total at the end is
  // still 4.
  update("", {});
  ASSERT_TRUE(peer.wait_for_closed(1));
  clock_seconds += 21;
  update("1234", {});
  ASSERT_TRUE(peer.wait_for_frames(4));
  stop();
  ASSERT_TRUE(peer.wait_for_closed(2));
  EXPECT_EQ(peer.received().size(), 4u);
}

// The wait is what remains of the 20 s since the last attempt, never below zero and never above
// the given longest wait. After 5.5 s that leaves 14.5 s. No value means that only an update ends
// the sleep.
TEST(DiscordWait, TheThreadSleepsUntilAnUpdateOrTheNextAttemptIsDue) {
  const auto now = std::chrono::steady_clock::time_point(1000s);
  struct Case {
    const char* what;
    DiscordWaitState state;
    std::chrono::milliseconds longest;
    std::optional<std::chrono::milliseconds> wait;
  };
  const Case cases[] = {
      {"connected, or nothing to show", {.retrying = false, .last_attempt = now}, 20s, std::nullopt},
      {"tried 5 s ago", {.retrying = true, .last_attempt = now - 5s}, 20s, 15s},
      {"tried 5.5 s ago", {.retrying = true, .last_attempt = now - 5500ms}, 20s, 14500ms},
      {"due since 5 s", {.retrying = true, .last_attempt = now - 25s}, 20s, 0ms},
      {"a shorter longest wait", {.retrying = true, .last_attempt = now - 5s}, 5ms, 5ms},
  };
  for (const auto& c : cases) EXPECT_EQ(discord_wait(c.state, now, c.longest), c.wait) << c.what;
}

TEST(IpcFrame, CodecAndLengthLimit) {
  // Opcode and length take 8 bytes and the JSON 7, which makes the 15 given here because the text
  // contains zero bytes.
  EXPECT_EQ(write_ipc_frame(1, json{{"a", 1}}), std::string("\x01\x00\x00\x00\x07\x00\x00\x00{\"a\":1}", 15));

#ifdef _WIN32
  const auto path =
      utf8_path(fmt::format("\\\\.\\pipe\\zelvik-test-{}-frame", platform::current_process_id()));
#else
  test::TempDir dir;
  const auto path = dir / "s";
#endif
  // The limit is inclusive: exactly kMaxIpcPayload bytes are read, and one more is an error.
  for (const auto& [length, readable] :
       {std::pair{kMaxIpcPayload, true}, std::pair{kMaxIpcPayload + 1, false}}) {
    std::string body(length, ' ');
    // Quotes at both ends make the spaces one valid JSON string, so the two cases differ only in
    // length.
    body.front() = '"';
    body.back() = '"';
    const std::string bytes = FakeDiscordPeer::frame(1, body);
    FakeDiscordPeer peer(path);
    peer.answer_with([&](const FakeDiscordPeer::Frame&) -> std::optional<std::string> { return bytes; });
    auto pipe = platform::connect_local_socket(path, 10s);
    ASSERT_TRUE(pipe);
    // The peer speaks only in answer to a frame, so one has to be written before reading.
    ASSERT_TRUE((*pipe)->write_all(write_ipc_frame(0, json::object())));
    const auto frame = read_ipc_frame(**pipe);
    if (readable) {
      ASSERT_TRUE(frame) << frame.error();
      EXPECT_TRUE(frame->payload.is_string());
    } else {
      ASSERT_FALSE(frame);
      EXPECT_EQ(frame.error(), "слишком большой ответ Discord");
    }
  }
}

}  // namespace
}  // namespace zelvik
