#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

// The shell's own operations that the page's bridge may call.
inline constexpr std::string_view kEventListen = "event:listen";
inline constexpr std::string_view kEventUnlisten = "event:unlisten";
inline constexpr std::string_view kWindowMinimize = "window:minimize";
inline constexpr std::string_view kWindowClose = "window:close";
inline constexpr std::string_view kWindowDestroy = "window:destroy";
inline constexpr std::string_view kWindowStartDragging = "window:start_dragging";
inline constexpr std::string_view kWindowInternalToggleMaximize = "window:internal_toggle_maximize";
inline constexpr std::string_view kWindowToggleMaximize = "window:toggle_maximize";

// Who may call a key: only the page served from the program's own origin, and
// only in a window whose label is listed.
struct Grant {
  bool local_only = true;
  std::vector<std::string> windows;
};

struct PermissionTable {
  std::map<std::string, Grant, std::less<>> allowed;
  std::map<std::string, Grant, std::less<>> denied;
};

// "allow-" and the command name with every "_" written "-".
std::string allow_permission_id(std::string_view command);

// The permission set "main-commands": the allow permissions of the 35 commands.
std::vector<std::string> main_commands_set();

// The 35 commands and the eight shell operations, each granted to "main".
PermissionTable resolve_permissions();

// Success, or the refusal "Command {key} not allowed by ACL".
Status check_permission(const PermissionTable& table, std::string_view key, std::string_view window_label,
                        bool local_origin);

}  // namespace zelvik
