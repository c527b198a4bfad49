/*
 * Declares which commands the page may call and lets the dispatcher look them up by name. Each row
 * ties a name to its run mode and to a span over one of the argument arrays above it. Those arrays
 * are constexpr at namespace scope, so the spans stay valid for the whole run. Decoding follows
 * array order and command bodies read their values by index, so reordering an array means changing
 * the body that reads it.
 */
#include <algorithm>
#include <array>

#include "commands/dispatcher.hpp"

namespace zelvik {
namespace {

using enum ArgKind;
constexpr ArgSpec kVerifyFiles[] = {{"modsOnly", Bool}};
constexpr ArgSpec kOpenLogs[] = {{"launcher", Bool}};
constexpr ArgSpec kLogin[] = {{"login", Text}, {"password", Text}, {"otp", OptionalText}};
constexpr ArgSpec kRegister[] = {{"nick", Text}, {"password", Text}, {"claimCode", OptionalText}};
constexpr ArgSpec kChangePassword[] = {{"oldPassword", Text}, {"newPassword", Text}};
// Shared by both security_call and recover_call. An Any value passes unchecked, even null, but the
// key itself must be present.
constexpr ArgSpec kPathBody[] = {{"path", Text}, {"body", Any}};
constexpr ArgSpec kAdminUnlock[] = {{"code", Text}};
constexpr ArgSpec kFindPlayer[] = {{"query", Text}};
constexpr ArgSpec kRename[] = {{"zelvikId", Unsigned}, {"newNick", Text}, {"reason", Text}};
constexpr ArgSpec kAnnouncements[] = {{"refresh", OptionalBool}};
constexpr ArgSpec kFeedback[] = {{"category", Text}, {"message", Text}, {"nickname", Text}};
constexpr ArgSpec kOpenLink[] = {{"url", Text}};
constexpr ArgSpec kSetSettings[] = {{"settings", Settings}};

using enum RunMode;
// The count has to match the rows: an extra row fails to compile, while a missing one leaves a
// spec with an empty name that find_command("") would match.
constexpr std::array<CommandSpec, 35> kCommands{{
    {"play", Async, {}},
    {"verify_files", Async, kVerifyFiles},
    {"cancel_launch", Sync, {}},
    {"stop_game", Sync, {}},
    {"running_games", Sync, {}},
    {"delete_server_files", Sync, {}},
    {"open_game_folder", Sync, {}},
    {"game_folder_path", Sync, {}},
    {"choose_game_folder", Async, {}},
    {"open_logs", Sync, kOpenLogs},
    {"zelvik_login", Async, kLogin},
    {"zelvik_register", Async, kRegister},
    {"zelvik_session", Async, {}},
    {"zelvik_logout", Async, {}},
    {"zelvik_status", Async, {}},
    {"account_info", Async, {}},
    {"change_password", Async, kChangePassword},
    {"logout_others", Async, {}},
    {"security_call", Async, kPathBody},
    {"recover_call", Async, kPathBody},
    {"admin_status", Async, {}},
    {"admin_lock", Async, {}},
    {"admin_unlock", Async, kAdminUnlock},
    {"admin_find_player", Async, kFindPlayer},
    {"admin_rename", Async, kRename},
    {"announcements", Async, kAnnouncements},
    {"send_feedback", Async, kFeedback},
    {"update_check", Async, {}},
    {"update_install", Async, {}},
    {"update_notice", Sync, {}},
    {"app_version", Sync, {}},
    {"open_link", Sync, kOpenLink},
    {"get_settings", Sync, {}},
    {"set_settings", Sync, kSetSettings},
    {"total_ram_mb", Sync, {}},
}};

}  // namespace

std::span<const CommandSpec> command_table() { return kCommands; }

// Exact, case-sensitive scan; null for an unknown name. The pointer refers to static storage, so a
// queued call can keep it.
const CommandSpec* find_command(std::string_view name) {
  auto it = std::ranges::find(kCommands, name, &CommandSpec::name);
  return it == kCommands.end() ? nullptr : &*it;
}

}  // namespace zelvik
