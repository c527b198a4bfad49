#pragma once
#include <string_view>

#include "base/version.hpp"

namespace zelvik {

// The launcher's built-in identity. The identifier (kAppIdentifier) lives with
// the folders it names (engine/core/fs/folders.hpp).
inline constexpr std::string_view kProductTitle = "Зельвик РП";

}  // namespace zelvik
