/*
 * Holds the fixed lists of what the page may call and decides each call against a table built from
 * them. The command names feed both the set of permission ids and the table, while the shell
 * operations go into the table alone. A check takes the table as an argument and keeps no state,
 * so the same key, window label and origin get the same answer for as long as the table is
 * unchanged.
 */
#include "shell/model/permissions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace zelvik {
namespace {

// In the order the permission set stores them.
constexpr std::array<std::string_view, 35> kGrantedCommands{"app_version",
                                                            "zelvik_status",
                                                            "zelvik_login",
                                                            "zelvik_register",
                                                            "zelvik_session",
                                                            "zelvik_logout",
                                                            "play",
                                                            "cancel_launch",
                                                            "stop_game",
                                                            "running_games",
                                                            "get_settings",
                                                            "set_settings",
                                                            "total_ram_mb",
                                                            "open_game_folder",
                                                            "update_check",
                                                            "update_install",
                                                            "update_notice",
                                                            "announcements",
                                                            "send_feedback",
                                                            "open_link",
                                                            "verify_files",
                                                            "delete_server_files",
                                                            "open_logs",
                                                            "game_folder_path",
                                                            "choose_game_folder",
                                                            "account_info",
                                                            "change_password",
                                                            "logout_others",
                                                            "admin_status",
                                                            "admin_unlock",
                                                            "admin_lock",
                                                            "admin_find_player",
                                                            "admin_rename",
                                                            "security_call",
                                                            "recover_call"};

// The array size must be kept equal to the number of names. A longer list does not compile, but a
// shorter one is padded with empty names, and an empty key would then be granted in the table.
constexpr std::array<std::string_view, 8> kShellOperations{kEventListen,
                                                           kEventUnlisten,
                                                           kWindowMinimize,
                                                           kWindowClose,
                                                           kWindowDestroy,
                                                           kWindowStartDragging,
                                                           kWindowInternalToggleMaximize,
                                                           kWindowToggleMaximize};

}  // namespace

// Every underscore is replaced, not just the first: "delete_server_files" becomes
// "allow-delete-server-files". The table is keyed by the raw command name, so this id must not be
// used to look up a grant.
std::string allow_permission_id(std::string_view command) {
  std::string id = "allow-" + std::string(command);
  std::ranges::replace(id, '_', '-');
  return id;
}

std::vector<std::string> main_commands_set() {
  std::vector<std::string> set;
  for (auto name : kGrantedCommands) set.push_back(allow_permission_id(name));
  return set;
}

// Commands are keyed with their underscores and shell operations with their colon, as in
// "window:close", so the two kinds cannot collide. Nothing is put into `denied`, so with this
// table the allowed entries alone decide.
PermissionTable resolve_permissions() {
  PermissionTable table;
  const Grant main_only{true, {"main"}};
  for (auto name : kGrantedCommands) table.allowed.emplace(std::string(name), main_only);
  for (auto key : kShellOperations) table.allowed.emplace(std::string(key), main_only);
  return table;
}

Status check_permission(const PermissionTable& table, std::string_view key, std::string_view window_label,
                        bool local_origin) {
  // A grant applies when both the origin and the window fit it. The label must match a listed one
  // exactly, and a grant with no windows matches no window at all.
  auto matches = [&](const Grant& grant) {
    return (local_origin || !grant.local_only) &&
           std::ranges::find(grant.windows, window_label) != grant.windows.end();
  };
  auto allowed = table.allowed.find(key);
  auto denied = table.denied.find(key);
  bool granted = allowed != table.allowed.end() && matches(allowed->second);
  // A matching denial overrides a matching grant. A denial that does not match, for example one
  // listing another window, leaves the grant in force. A key found in neither map is refused.
  if (denied != table.denied.end() && matches(denied->second)) granted = false;
  if (!granted) return fail(fmt::format("Command {} not allowed by ACL", key));
  return {};
}

}  // namespace zelvik
