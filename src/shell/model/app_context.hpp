#pragma once
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "shell/model/embedded_assets.hpp"
#include "shell/model/permissions.hpp"

namespace zelvik {

// A content security policy: directive name → its sources, in order.
using ContentSecurityPolicy = std::map<std::string, std::vector<std::string>>;

// The one window of the launcher, as the shell creates it at start.
struct WindowDefinition {
  std::string label = "main";
  std::string page = "index.html";
  std::string title;
  double width = 1000;
  double height = 600;
  double min_width = 760;
  double min_height = 440;
  bool centered = true;
  bool resizable = true;
  bool decorations = false;  // frameless: the page draws its own bar
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool file_drop = true;
};

struct SemanticVersion {
  int major = 0;
  int minor = 0;
  int patch = 0;
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string author;
  std::string description;
  std::string package_name;
};

// The fixed configuration the shell receives once at start and keeps unchanged.
struct AppContext {
  std::string product_title;
  std::string version;
  std::string identifier;
  WindowDefinition main_window;
  ContentSecurityPolicy csp;
  ContentSecurityPolicy dev_csp;  // only for a page served by the development server
  std::vector<std::string> icons;
  AssetTable assets;
  std::span<const unsigned char> default_window_icon;  // 32 × 32 RGBA
  PackageInfo package;
  std::vector<std::string> main_commands;
  PermissionTable permissions;
};

// Throws when one of the built-in constant texts does not parse.
AppContext build_app_context(const AssetTable& assets);

// The policy as a header value. A document's policy gets the asset table's
// script hashes after the "script-src" sources.
std::string csp_header_value(const ContentSecurityPolicy& policy,
                             std::span<const std::string_view> script_hashes = {});

inline constexpr size_t kContextStackSize = 8 * 1024 * 1024;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it.
// The process ends with code 101 when that thread cannot start or the build fails.
AppContext build_context_on_own_thread(const std::function<AppContext()>& build);

}  // namespace zelvik
