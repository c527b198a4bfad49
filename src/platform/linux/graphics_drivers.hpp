#pragma once
#include <filesystem>

#include "platform/graphics_drivers.hpp"

namespace zelvik::platform {

// installed_graphics_drivers with the system's files (/proc, /sys) looked for
// under `root` instead of "/".
GraphicsDrivers graphics_drivers_under(const std::filesystem::path& root);

}  // namespace zelvik::platform
