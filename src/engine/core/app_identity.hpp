#pragma once
#include <string_view>

namespace zelvik {

// The launcher's built-in identity. The identifier (kAppIdentifier) lives with
// the folders it names (fsctx.hpp).
inline constexpr std::string_view kLauncherVersion = "1.0.6";
inline constexpr std::string_view kProductTitle = "Зельвик РП";

}  // namespace zelvik
