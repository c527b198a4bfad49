/*
 * Turns the settings in a status reply into a PresenceConfig, and that together with the play
 * state into the activity JSON for Discord. Each setting is checked and falls back by itself, so
 * one bad value does not cost the others. build_activity takes the config as it is and adds the
 * optional fields only when there is something to show.
 */
#include "engine/online/discord/presence_activity.hpp"

#include <algorithm>

#include "base/text.hpp"

#ifndef ZELVIK_DISCORD_APP_ID
#define ZELVIK_DISCORD_APP_ID "1187311457346519040"
#endif
#ifndef ZELVIK_DISCORD_LARGE_TEXT
#define ZELVIK_DISCORD_LARGE_TEXT "zelvikrp.ru"
#endif

namespace zelvik {
namespace {

using json = nlohmann::json;

// The text is trimmed first, so a setting of nothing but blanks takes the fallback too.
std::string text_or(const json& settings, const char* key, std::string_view fallback) {
  const auto it = settings.find(key);
  if (it != settings.end() && it->is_string()) {
    const auto trimmed = trim_unicode(it->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(fallback);
}

std::string app_id_of(const json& settings) {
  std::string id(default_app_id());
  if (const auto it = settings.find("appId"); it != settings.end() && it->is_string()) {
    const auto trimmed = trim_unicode(it->get_ref<const std::string&>());
    if (!trimmed.empty()) id = trimmed;
  }
  // The built-in id passes through the same check. A setting such as "12a" gives an empty id, not
  // the built-in one, so a malformed id turns the presence off.
  const bool digits = std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
  return digits && id.size() <= 25 ? id : std::string();
}

// Counts characters, not bytes: "Я" is two bytes long but counts as one.
size_t character_count(std::string_view text) {
  size_t count = 0;
  for_each_utf8_char(text, [&](int32_t, std::string_view) { ++count; });
  return count;
}

}  // namespace

std::string_view default_app_id() { return ZELVIK_DISCORD_APP_ID; }
std::string_view default_large_text() { return ZELVIK_DISCORD_LARGE_TEXT; }

std::vector<PresenceButton> read_presence_buttons(const json& buttons) {
  std::vector<PresenceButton> kept;
  if (!buttons.is_array()) return kept;
  for (const auto& button : buttons) {
    // Only kept buttons count, so an invalid entry does not use up a place: of one bad and three
    // good entries, the first two good ones stay.
    if (kept.size() == 2) break;
    if (!button.is_object()) continue;
    const auto label = button.find("label");
    const auto url = button.find("url");
    if (label == button.end() || !label->is_string() || url == button.end() || !url->is_string()) continue;
    std::string cut = first_characters(label->get_ref<const std::string&>(), 32);
    const auto& address = url->get_ref<const std::string&>();
    if (cut.empty() || address.size() < 8 || !address.starts_with("https://")) continue;
    kept.push_back({std::move(cut), address});
  }
  return kept;
}

PresenceConfig read_presence_config(const json& status) {
  // Static, so the pointer stays valid; a status without a "discord" object reads as an empty one
  // and gives all the defaults.
  static const json kNothing = json::object();
  const json* settings = &kNothing;
  if (status.is_object()) {
    if (const auto it = status.find("discord"); it != status.end() && it->is_object()) settings = &*it;
  }
  PresenceConfig config;
  config.app_id = app_id_of(*settings);
  config.large_image = text_or(*settings, "largeImage", "logo");
  config.large_text = text_or(*settings, "largeText", default_large_text());
  config.details_game = text_or(*settings, "detailsGame", "Playing Зельвик РП");
  config.details_launcher = text_or(*settings, "detailsLauncher", "В лаунчере");
  if (const auto it = settings->find("buttons"); it != settings->end())
    config.buttons = read_presence_buttons(*it);
  const auto show = settings->find("showPlayers");
  // Shown unless the server says false, although the struct itself starts with false.
  config.show_players = show != settings->end() && show->is_boolean() ? show->get<bool>() : true;
  return config;
}

json build_activity(const PresenceConfig& config, const PlayState& play) {
  json activity = {{"type", 0},
                   {"assets", {{"large_image", config.large_image}, {"large_text", config.large_text}}}};
  activity["details"] = play.in_game ? config.details_game : config.details_launcher;
  activity["timestamps"] = {{"start", play.since}};
  if (play.in_game && !play.state.empty()) {
    // Discord wants at least two characters here, so a single one is padded with a space.
    activity["state"] = character_count(play.state) == 1 ? play.state + " " : play.state;
    // Numbers that make no sense leave the party out: 5 of 100 is shown, 0 of 100 or 120 of 100 is
    // not.
    if (config.show_players && play.players_online > 0 && play.players_max >= play.players_online) {
      activity["party"] = {{"id", "zelvikrp"}, {"size", {play.players_online, play.players_max}}};
    }
  }
  if (!config.buttons.empty()) {
    json buttons = json::array();
    for (const auto& button : config.buttons)
      buttons.push_back({{"label", button.label}, {"url", button.url}});
    activity["buttons"] = std::move(buttons);
  }
  return activity;
}

}  // namespace zelvik
