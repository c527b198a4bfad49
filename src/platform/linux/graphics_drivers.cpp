#include "platform/linux/graphics_drivers.hpp"

#include <filesystem>
#include <string>

namespace zelvik::platform {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Any DRM card ("cardN", not its connectors) whose kernel driver is not NVIDIA's.
bool card_outside_nvidia(const fs::path& root) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root / "sys/class/drm", error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("card") || name.find('-') != std::string::npos) continue;
    std::error_code link_error;
    const auto driver = fs::read_symlink(entry.path() / "device" / "driver", link_error);
    if (link_error) continue;
    const std::string driver_name = driver.filename().string();
    if (!driver_name.starts_with("nvidia")) return true;
  }
  return false;
}

}  // namespace

GraphicsDrivers graphics_drivers_under(const fs::path& root) {
  // Only a loaded module counts: NVIDIA's GLX library stays installed on a
  // machine that runs nouveau, where asking for NVIDIA's GL stops the game.
  return {.nvidia = present(root / "proc/driver/nvidia/version") || present(root / "sys/module/nvidia"),
          .mesa = card_outside_nvidia(root)};
}

GraphicsDrivers installed_graphics_drivers() { return graphics_drivers_under("/"); }

}  // namespace zelvik::platform
