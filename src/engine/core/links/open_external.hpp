#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// A web link that the launcher hands to a browser.
struct ParsedLink {
  std::string url;     // the normalised form; what a browser is given
  std::string scheme;  // "http" or "https"
  std::string host;
};

// Trims the text and accepts only an absolute http or https address with a
// host: "Некорректная ссылка" or "Ссылку такого вида лаунчер не открывает".
Result<ParsedLink> parse_link(std::string_view text);

// The in-app window of last resort that shows a link no browser could take.
inline constexpr const char* kExternalWindowLabel = "external";
inline constexpr int kExternalWindowWidth = 1060;
inline constexpr int kExternalWindowHeight = 780;
inline constexpr int kExternalWindowMinWidth = 420;
inline constexpr int kExternalWindowMinHeight = 480;

// Opens (or, when it exists, navigates, shows and focuses) the window
// "external" on the link, titled with its host (an ExternalWindowFn, kept in
// external_window_opener). The desktop shell installs it.
void set_external_window_opener(ExternalWindowFn opener);

inline constexpr std::string_view kNoWayToOpenLinkText =
    "Ссылку нечем открыть: не нашлось ни браузера, ни окна лаунчера для неё";

// The desktop services the openers use; tests replace them.
struct DesktopSeams {
  std::function<Status(const std::string& uri)> open_with_default_handler;
  std::function<std::optional<std::filesystem::path>(std::string_view name)> find_program;
  std::function<bool(const std::filesystem::path& program, const std::string& argument)> spawn_with_arg;
  std::function<Status(const std::filesystem::path& item)> show_in_file_manager;
  ExternalWindowFn open_external_window;  // unset: the link has no last resort
};

// The real services, with the window the desktop shell installed.
DesktopSeams system_desktop_seams();

// The system's browser programs (platform::browser_programs) that exist, in
// its order, each once even when several names lead to the same executable.
std::vector<std::filesystem::path> browser_candidates(const DesktopSeams& seams);

// Opens a web link in the player's browser: the default handler, then each
// browser candidate, then the in-app window. Only a refused link or the
// window's own failure is an error.
Status open_external_link(std::string_view link);
Status open_external_link(std::string_view link, const DesktopSeams& seams);

// Shows a folder selected in the file manager (or opens it when no file
// manager answers), opens a file with its default program, and hands a web
// address to the browser. The error is the system's text.
Status open_path(const std::filesystem::path& path);
Status open_path(const std::filesystem::path& path, const DesktopSeams& seams);

}  // namespace zelvik
