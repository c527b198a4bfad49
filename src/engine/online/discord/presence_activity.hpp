#pragma once
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelvik {

// The community's Discord application and the large image's hover text; a
// release build sets its own values (CMake: ZELVIK_DISCORD_APP_ID,
// ZELVIK_DISCORD_LARGE_TEXT).
std::string_view default_app_id();
std::string_view default_large_text();

struct PresenceButton {
  std::string label;
  std::string url;
  bool operator==(const PresenceButton&) const = default;
};

// The presence settings from the account server's status reply.
struct PresenceConfig {
  std::string app_id;
  std::string large_image;
  std::string large_text;
  std::string details_game;
  std::string details_launcher;
  std::vector<PresenceButton> buttons;
  bool show_players = false;
  // The state before the first successful status reply: no presence.
  static PresenceConfig empty() { return {}; }
  bool operator==(const PresenceConfig&) const = default;
};

// Where the player is: in the launcher (since `since`), or in a game.
struct PlayState {
  bool in_game = false;
  int64_t since = 0;  // seconds since 1970: launcher or game start
  std::string state;
  uint32_t players_online = 0;
  uint32_t players_max = 0;
  bool operator==(const PlayState&) const = default;
};

// Reads the "discord" object of the status reply; anything missing or of the
// wrong kind takes its default, and an application id that is not 1 to 25
// digits turns the presence off (empty id).
PresenceConfig read_presence_config(const nlohmann::json& status);
// Up to two buttons with a label and an https:// address.
std::vector<PresenceButton> read_presence_buttons(const nlohmann::json& buttons);
nlohmann::json build_activity(const PresenceConfig& config, const PlayState& play);

}  // namespace zelvik
