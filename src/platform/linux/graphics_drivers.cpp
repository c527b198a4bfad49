#include "platform/graphics_drivers.hpp"

#include <filesystem>
#include <string>

namespace zelvik::platform {

namespace {

namespace fs = std::filesystem;

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

// Where libglvnd finds the vendor library that __GLX_VENDOR_LIBRARY_NAME=nvidia names.
bool nvidia_glx_library_installed() {
  for (const char* folder :
       {"/usr/lib/x86_64-linux-gnu", "/usr/lib64", "/usr/lib", "/lib/x86_64-linux-gnu"}) {
    if (present(fs::path(folder) / "libGLX_nvidia.so.0")) return true;
  }
  return false;
}

// Any DRM card ("cardN", not its connectors) whose kernel driver is not NVIDIA's.
bool card_outside_nvidia() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/class/drm", error)) {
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

GraphicsDrivers installed_graphics_drivers() {
  return {.nvidia = present("/proc/driver/nvidia/version") || present("/sys/module/nvidia") ||
                    nvidia_glx_library_installed(),
          .mesa = card_outside_nvidia()};
}

}  // namespace zelvik::platform
