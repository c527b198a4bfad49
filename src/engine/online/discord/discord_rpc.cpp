/*
 * Keeps a local connection to the Discord client and shows the newest presence update on it. One
 * thread owns the state: it sleeps on the channel for as long as discord_wait allows, keeps only
 * the latest update, then takes one step that connects, sends or hangs up. A successful handshake
 * is followed at once by the pending activity. A failure while sending drops the connection, and a
 * later step opens a new one. The pipe, clock, log and process id come in through DiscordSeams.
 */
#include "engine/online/discord/discord_rpc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>

#include "base/utf8_path.hpp"
#include "engine/online/discord/ipc_frame.hpp"
#include "engine/online/log/updater_log.hpp"
#include "platform/file_system.hpp"
#include "platform/process_info.hpp"
#include "platform/thread_name.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Made only after a READY reply. app_id is the one named in the handshake, so an update with
// another id needs a new connection; nonce starts at 0 again with each.
struct Connection {
  std::string app_id;
  std::unique_ptr<platform::LocalSocket> pipe;
  uint64_t nonce = 0;
};

class DiscordClient {
 public:
  // last_attempt_ starts one full pause in the past, so the first update is tried without a 20 s
  // wait. seams_ must stay declared before last_attempt_, whose initial value calls its clock.
  explicit DiscordClient(DiscordSeams seams)
      : seams_(std::move(seams)), last_attempt_(seams_.now() - kDiscordReconnectPause) {}

  void run(PresenceReceiver& updates) {
    while (true) {
      std::optional<PresenceUpdate> update;
      const auto outcome = updates.receive_for(discord_wait(state(), seams_.now(), seams_.poll), update);
      if (outcome == PresenceReceiver::Outcome::Closed) return;  // the pipe closes with the connection
      // Updates queued meanwhile are skipped down to the newest, since each one replaces the whole
      // presence.
      if (outcome == PresenceReceiver::Outcome::Item) {
        while (auto newer = updates.try_receive()) update = std::move(newer);
        pending_ = std::move(update);
        needs_send_ = true;
      }
      // A wait that timed out gets here too: the pending update is unchanged and the step retries
      // the connection.
      step();
    }
  }

 private:
  void log(std::string_view text) { seams_.log(fmt::format("[discord] {}", text)); }

  DiscordWaitState state() const {
    return {.retrying = pending_ && !pending_->app_id.empty() && !connection_, .last_attempt = last_attempt_};
  }

  void step() {
    if (!pending_) return;
    if (pending_->app_id.empty()) {
      connection_.reset();
      return;
    }
    if (connection_) {
      if (connection_->app_id == pending_->app_id) {
        if (needs_send_) send();
        return;
      }
      connection_.reset();
      needs_send_ = true;
    }
    const auto now = seams_.now();
    // A change of application obeys the pause as well: if the last attempt was 5 s ago, the new id
    // waits another 15 s, and run() wakes for it because state() now reports retrying.
    if (now - last_attempt_ < kDiscordReconnectPause) return;
    last_attempt_ = now;
    connect();
  }

  // Each failing stage leaves its text in `outcome` and lets the pipe close on return; only a
  // READY reply keeps the pipe.
  void connect() {
    auto pipe = seams_.open_pipe();
    std::string outcome;
    if (!pipe) {
      outcome = "Discord не запущен";
    } else if (auto written = pipe->write_all(
                   write_ipc_frame(kIpcHandshake, json{{"v", 1}, {"client_id", pending_->app_id}}));
               !written) {
      outcome = written.error();
    } else if (auto reply = read_ipc_frame(*pipe); !reply) {
      outcome = reply.error();
    } else if (reply->opcode == kIpcFrame && reply->payload.is_object() &&
               reply->payload.value("evt", json()) == "READY") {
      log("подключено");
      connection_ = Connection{pending_->app_id, std::move(pipe), 0};
      // Forgotten on success, so the same failure is logged again if it returns after a working
      // connection.
      last_status_.clear();
      send();
      return;
    } else {
      const auto& payload = reply->payload;
      const auto message = payload.is_object() ? payload.find("message") : payload.end();
      outcome = fmt::format("Discord отказал: {}",
                            payload.is_object() && message != payload.end() && message->is_string()
                                ? message->get<std::string>()
                                : std::string("неверный Application ID?"));
    }
    // Attempts repeat every 20 s while Discord is closed; a failure is logged only when its text
    // differs from the last one.
    if (outcome != last_status_) {
      log(outcome);
      last_status_ = outcome;
    }
  }

  // Writes one command and reads one reply. Needs both connection_ and pending_ to be set, which
  // step() and connect() see to.
  void send() {
    auto& connection = *connection_;
    ++connection.nonce;
    const json command = {{"cmd", "SET_ACTIVITY"},
                          {"args", {{"pid", seams_.pid}, {"activity", pending_->activity}}},
                          {"nonce", fmt::format("zelvik-{}", connection.nonce)}};
    std::optional<std::string> lost;
    // Declared outside the chain because the payload is read after it; it holds an error until a
    // frame is read.
    Result<IpcFrame> reply = std::unexpected(std::string());
    if (auto written = connection.pipe->write_all(write_ipc_frame(kIpcFrame, command)); !written) {
      lost = written.error();
    } else if (reply = read_ipc_frame(*connection.pipe); !reply) {
      lost = reply.error();
    } else if (reply->opcode == kIpcClose) {
      lost = "Discord закрыл соединение";
    }
    if (lost) {
      log(fmt::format("связь потеряна: {}", *lost));
      // `connection` refers into this optional, so it must not be used after the reset. pending_
      // stays and is sent again after a reconnect.
      connection_.reset();
      return;
    }
    // An ERROR reply still counts as sent: it is logged, the connection stays, and the same
    // activity is not repeated on it.
    needs_send_ = false;
    const auto& payload = reply->payload;
    if (payload.is_object() && payload.value("evt", json()) == "ERROR") {
      const auto data = payload.find("data");
      std::string message = "?";
      if (data != payload.end() && data->is_object()) {
        if (const auto text = data->find("message"); text != data->end() && text->is_string()) {
          message = text->get<std::string>();
        }
      }
      log(fmt::format("Discord не принял статус: {}", message));
    }
  }

  DiscordSeams seams_;
  // Kept after sending, so that a new connection can show it again.
  std::optional<PresenceUpdate> pending_;
  bool needs_send_ = false;
  std::optional<Connection> connection_;
  std::chrono::steady_clock::time_point last_attempt_;
  std::string last_status_;
};

#ifndef _WIN32
// The first variable that is set and not empty wins; an empty value counts as unset.
fs::path runtime_folder() {
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
    const char* value = std::getenv(name);
    if (value && *value) return value;
  }
  return "/tmp";
}
#endif

}  // namespace

std::optional<std::chrono::milliseconds> discord_wait(const DiscordWaitState& state,
                                                      std::chrono::steady_clock::time_point now,
                                                      std::chrono::milliseconds longest) {
  if (!state.retrying) return std::nullopt;
  // Rounded up: a wait ending a fraction of a millisecond early would find the attempt not yet
  // due. With the last attempt 12.5 s ago this gives 7.5 s; an overdue attempt gives a negative
  // value, which the clamp turns into 0.
  const auto due =
      std::chrono::ceil<std::chrono::milliseconds>(state.last_attempt + kDiscordReconnectPause - now);
  return std::clamp(due, std::chrono::milliseconds(0), longest);
}

std::vector<fs::path> discord_ipc_paths() {
  std::vector<fs::path> paths;
#ifdef _WIN32
  // The Discord client listens on the named pipes \\.\pipe\discord-ipc-0 to -9.
  for (int n = 0; n <= 9; ++n) paths.push_back(utf8_path(fmt::format("\\\\.\\pipe\\discord-ipc-{}", n)));
#else
  const fs::path base = runtime_folder();
  for (int n = 0; n <= 9; ++n) {
    const std::string name = fmt::format("discord-ipc-{}", n);
    paths.push_back(base / name);
    paths.push_back(base / "app" / "com.discordapp.Discord" / name);
    paths.push_back(base / "snap.discord" / name);
  }
#endif
  return paths;
}

DiscordSeams DiscordSeams::real() {
  DiscordSeams seams;
  seams.open_pipe = []() -> std::unique_ptr<platform::LocalSocket> {
    for (const auto& path : discord_ipc_paths()) {
#ifndef _WIN32
      // Most of the thirty are never there, and a look is far cheaper than a
      // socket and its refusal's text, every 20 s while Discord is closed.
      if (!platform::entry_status(path)) continue;
#endif
      // A path that exists but refuses the connection is passed over for the next one.
      if (auto pipe = platform::connect_local_socket(path, kDiscordReadLimit)) return std::move(*pipe);
    }
    return nullptr;
  };
  seams.now = [] { return std::chrono::steady_clock::now(); };
  seams.log = [](std::string_view text) { updater_log(text); };
  seams.pid = platform::current_process_id();
  return seams;
}

void discord_rpc_thread(PresenceReceiver updates, DiscordSeams seams) {
  DiscordClient client(std::move(seams));
  client.run(updates);
}

PresenceSender start_discord_thread(DiscordSeams seams) {
  auto [sender, receiver] = Channel<PresenceUpdate>::make();
  try {
    // Detached, so nobody joins it: it ends when the channel closes. `mutable` lets the lambda
    // move its captures on into the thread's body.
    std::thread([receiver = std::move(receiver), seams = std::move(seams)]() mutable {
      platform::name_current_thread("discord-rpc");
      discord_rpc_thread(std::move(receiver), std::move(seams));
    }).detach();
  } catch (const std::system_error&) {
    // No thread: the receiver is gone with the lambda, so the first send fails.
  }
  return sender;
}

}  // namespace zelvik
