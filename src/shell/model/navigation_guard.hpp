#pragma once
#include <functional>
#include <string_view>

namespace zelvik {

enum class NavigationVerdict { Allow, OpenOutside, Block };

// The scheme and host under which the GTK shell serves the embedded page.
inline constexpr std::string_view kPageScheme = "zelvik";
inline constexpr std::string_view kPageOrigin = "zelvik://localhost";
// The Windows shell's: WebView2 hands its requests for this host to the shell
// (plain HTTP: nothing leaves the machine).
inline constexpr std::string_view kHttpPageOrigin = "http://zelvik.localhost";

// One origin a shell serves the embedded page under.
struct PageOrigin {
  std::string_view scheme;
  std::string_view host;
};
inline constexpr PageOrigin kSchemePage{kPageScheme, "localhost"};
inline constexpr PageOrigin kHttpPage{"http", "zelvik.localhost"};

// What a window may load: the main window only the embedded page (under the
// shell's `origin`) and exactly "about:blank"; web links open outside
// instead; any other window is not guarded.
NavigationVerdict judge_navigation(std::string_view window_label, std::string_view url,
                                   const PageOrigin& origin = kSchemePage);

// True when the page at `url` is the embedded page under `origin`.
bool is_page_origin(std::string_view url, const PageOrigin& origin = kSchemePage);

using LinkOpener = std::function<void(std::string_view url)>;

// The navigation hook: allows, or blocks after handing a web link to `open_outside`.
bool guard_navigation(std::string_view window_label, std::string_view url, const LinkOpener& open_outside,
                      const PageOrigin& origin = kSchemePage);

}  // namespace zelvik
