#pragma once
#include <functional>
#include <string_view>

namespace zelvik {

enum class NavigationVerdict { Allow, OpenOutside, Block };

// The scheme and host under which the shell serves the embedded page.
inline constexpr std::string_view kPageScheme = "zelvik";
inline constexpr std::string_view kPageOrigin = "zelvik://localhost";

// What a window may load: the main window only the embedded page and exactly
// "about:blank"; web links open outside instead; any other window is not guarded.
NavigationVerdict judge_navigation(std::string_view window_label, std::string_view url);

// True when the page at `url` is the embedded page.
bool is_page_origin(std::string_view url);

using LinkOpener = std::function<void(std::string_view url)>;

// The navigation hook: allows, or blocks after handing a web link to `open_outside`.
bool guard_navigation(std::string_view window_label, std::string_view url, const LinkOpener& open_outside);

}  // namespace zelvik
