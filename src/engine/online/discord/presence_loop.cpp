#include "engine/online/discord/presence_loop.hpp"

namespace zelvik {
namespace {

using json = nlohmann::json;
using std::chrono::seconds;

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
  const bool due = !state.last_status_fetch || now - *state.last_status_fetch > seconds(300) ||
                   (state.config.app_id.empty() && now - *state.last_status_fetch > seconds(60));
  if (!due) return;
  if (auto status = seams.fetch_status()) state.config = read_presence_config(*status);
  state.last_status_fetch = seams.monotonic_now();
}

void heartbeat_if_due(PresenceState& state, const PresenceSeams& seams) {
  const auto period = state.state_text.empty() ? seconds(10) : seconds(30);
  if (state.last_heartbeat && seams.monotonic_now() - *state.last_heartbeat <= period) return;
  if (auto token = seams.access_token()) {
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
    if (!state.game_start) state.game_start = seams.unix_now();
    heartbeat_if_due(state, seams);
    play = {true, *state.game_start, state.state_text, state.players_online, state.players_max};
  } else {
    state.game_start.reset();
    state.last_heartbeat.reset();
    state.state_text.clear();
    play = {false, state.launcher_start, {}, 0, 0};
  }
  PresenceUpdate update{state.config.app_id, build_activity(state.config, play)};
  if (state.last_update && state.last_update->app_id == update.app_id &&
      state.last_update->activity == update.activity) {
    return std::nullopt;
  }
  return update;
}

}  // namespace zelvik
