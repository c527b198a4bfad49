#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/channel.hpp"
#include "platform/local_socket.hpp"

namespace zelvik {

// What the presence loop hands to the Discord thread: the application to
// appear as (empty: no presence) and its activity.
struct PresenceUpdate {
  std::string app_id;
  nlohmann::json activity;
};

using PresenceSender = Channel<PresenceUpdate>::Sender;
using PresenceReceiver = Channel<PresenceUpdate>::Receiver;

// Reconnection is tried at most this often.
inline constexpr std::chrono::seconds kDiscordReconnectPause{20};
// A peer silent for longer than this counts as a lost connection.
inline constexpr std::chrono::seconds kDiscordReadLimit{10};

struct DiscordSeams {
  // The first Discord socket that accepts a connection, or nothing.
  std::function<std::unique_ptr<platform::LocalSocket>()> open_pipe;
  std::function<std::chrono::steady_clock::time_point()> now;
  // The longest the thread waits for an update before it looks at the clock
  // again while a connection is to be tried.
  std::chrono::milliseconds poll = kDiscordReconnectPause;
  // Writes one line to the update log (the "[discord] " tag is already in).
  std::function<void(std::string_view)> log;
  uint32_t pid = 0;

  static DiscordSeams real();
};

// What decides how long the thread may sleep: whether an update waits for a
// connection to be tried, and when the last attempt was.
struct DiscordWaitState {
  bool retrying = false;
  std::chrono::steady_clock::time_point last_attempt;
};

// How long the thread waits for the next update. Connected, or with nothing
// to show, only an update (or the channel's close) gives it work: no limit.
// While a connection is to be tried, until the next attempt is due, at most
// `longest`. Waking on a clock every few seconds would cost a player who has
// no Discord running a wake-up each time for nothing.
std::optional<std::chrono::milliseconds> discord_wait(const DiscordWaitState& state,
                                                      std::chrono::steady_clock::time_point now,
                                                      std::chrono::milliseconds longest);

// The sockets a Discord client on this machine may listen on, in the order
// they are tried: discord-ipc-0 to -9, each in the runtime folder
// ($XDG_RUNTIME_DIR, else $TMPDIR, $TMP, $TEMP or /tmp) and in its Flatpak
// and Snap sub-folders.
std::vector<std::filesystem::path> discord_ipc_paths();

// Starts the "discord-rpc" thread and answers the channel that feeds it.
PresenceSender start_discord_thread(DiscordSeams seams = DiscordSeams::real());

// The thread's body; returns when the channel closes.
void discord_rpc_thread(PresenceReceiver updates, DiscordSeams seams);

}  // namespace zelvik
