/*
 * Works out the player's presence at a steady pace and passes changes on to the Discord thread.
 * Each pass refreshes the settings when due, asks whether a game runs, sends a heartbeat if so,
 * and compares the result with the last one. PresenceState carries what one pass leaves for the
 * next and belongs to the loop's own thread; the Discord thread gets its data through the channel.
 */
#include "engine/online/discord/presence_loop.hpp"

#include <atomic>
#include <system_error>
#include <thread>

#include "engine/core/runtime/running_games.hpp"
#include "engine/online/account/account_client.hpp"
#include "engine/online/account/session.hpp"
#include "platform/thread_name.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

// Reads a number inside "players"; a missing, non-integer or negative value gives 0. A larger one
// keeps its low 32 bits: 4294967297 becomes 1.
uint32_t low_32_bits_or_zero(const json& reply, const char* key) {
  if (!reply.is_object()) return 0;
  const auto players = reply.find("players");
  if (players == reply.end() || !players->is_object()) return 0;
  const auto value = players->find(key);
  if (value == players->end() || !value->is_number_integer()) return 0;
  if (value->is_number_unsigned()) return static_cast<uint32_t>(value->get<uint64_t>());
  const int64_t number = value->get<int64_t>();
  return number < 0 ? 0 : static_cast<uint32_t>(number);
}

void refresh_status(PresenceState& state, const PresenceSeams& seams) {
  const auto now = seams.monotonic_now();
  // Asked again after 300 s, or after 60 s while there is no application id and so nothing can be
  // shown.
  const bool due = !state.last_status_fetch || now - *state.last_status_fetch > seconds(300) ||
                   (state.config.app_id.empty() && now - *state.last_status_fetch > seconds(60));
  if (!due) return;
  // A failed request keeps the settings read before.
  if (auto status = seams.fetch_status()) state.config = read_presence_config(*status);
  // Set after a failure too, so an unreachable server is not asked in every pass. The clock is
  // read anew, so the time the request took does not shorten the pause.
  state.last_status_fetch = seams.monotonic_now();
}

// The account client's answer with its failure reduced to the text; the loop
// drops every failure anyway.
Result<json> plain(AccountResult reply) {
  if (!reply) return fail(std::move(reply.error().text));
  return std::move(*reply);
}

// Runs every 10 s until the server gives a state text, then every 30 s.
void heartbeat_if_due(PresenceState& state, const PresenceSeams& seams) {
  const auto period = state.state_text.empty() ? seconds(10) : seconds(30);
  if (state.last_heartbeat && seams.monotonic_now() - *state.last_heartbeat <= period) return;
  if (auto token = seams.access_token()) {
    // A failed heartbeat leaves the last state and numbers on show, while a reply without a text
    // "state" clears the state.
    if (auto reply = seams.heartbeat(*token)) {
      const auto text = reply->is_object() ? reply->find("state") : reply->end();
      state.state_text =
          reply->is_object() && text != reply->end() && text->is_string() ? text->get<std::string>() : "";
      state.players_online = low_32_bits_or_zero(*reply, "online");
      state.players_max = low_32_bits_or_zero(*reply, "max");
    }
  }
  state.last_heartbeat = seams.monotonic_now();
}

}  // namespace

std::optional<PresenceUpdate> presence_pass(PresenceState& state, const PresenceSeams& seams) {
  refresh_status(state, seams);
  PlayState play;
  if (seams.game_running()) {
    // Set by the first pass that sees the game and then kept, so the elapsed time does not start
    // over.
    if (!state.game_start) state.game_start = seams.unix_now();
    heartbeat_if_due(state, seams);
    play = {true, *state.game_start, state.state_text, state.players_online, state.players_max};
  } else {
    // Cleared so that the next game gets its own start time, an immediate heartbeat and no state
    // from the last one. The player numbers may stay: without a state text no party is shown, and
    // the reply that brings a text sets them anew.
    state.game_start.reset();
    state.last_heartbeat.reset();
    state.state_text.clear();
    play = {false, state.launcher_start, {}, 0, 0};
  }
  // The pass comes every 5 s and nearly always finds what it found before:
  // the activity is built only when the settings or the play state changed.
  if (state.last_update && state.last_play == play && state.last_config == state.config) return std::nullopt;
  PresenceUpdate update{state.config.app_id, build_activity(state.config, play)};
  // Recorded even if the activity turns out the same, as when player numbers change while
  // show_players is off; otherwise each later pass would build it again.
  state.last_play = play;
  state.last_config = state.config;
  if (state.last_update && state.last_update->app_id == update.app_id &&
      state.last_update->activity == update.activity) {
    return std::nullopt;
  }
  return update;
}

PresenceSeams PresenceSeams::real() {
  PresenceSeams seams;
  seams.fetch_status = [] { return plain(account_request("GET", "/zelvik/status", std::nullopt)); };
  // The SavedToken lives inside the lambda and so carries over from call to call.
  seams.access_token = [saved = SavedToken()]() mutable { return saved.current(); };
  seams.heartbeat = [](const std::string& token) {
    return plain(account_request("POST", "/zelvik/presence", json{{"accessToken", token}}));
  };
  seams.game_running = [] { return !list_running_games().empty(); };
  seams.monotonic_now = [] { return std::chrono::steady_clock::now(); };
  seams.unix_now = [] {
    const auto since_1970 = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch());
    return since_1970.count() < 0 ? int64_t{0} : static_cast<int64_t>(since_1970.count());
  };
  seams.pause = [] { std::this_thread::sleep_for(kPresencePassPause); };
  return seams;
}

void presence_loop(PresenceSender updates, const PresenceSeams& seams) {
  PresenceState state;
  state.launcher_start = seams.unix_now();
  for (;;) {
    if (auto update = presence_pass(state, seams)) {
      // Sent as a copy, because the update is kept afterwards for the next comparison.
      if (!updates.send(*update)) return;
      state.last_update = std::move(update);
    }
    seams.pause();
  }
}

void start_presence() {
  static std::atomic<bool> started{false};
  // The exchange lets one caller through even when two arrive at once. The flag stays set if the
  // thread cannot start, so later calls do not retry.
  if (started.exchange(true)) return;
  try {
    std::thread([] {
      platform::name_current_thread("presence");
      presence_loop(start_discord_thread(), PresenceSeams::real());
    }).detach();
  } catch (const std::system_error&) {
    // No thread to run it on: presence stays off for this run, as when the
    // Discord thread cannot start.
  }
}

}  // namespace zelvik
