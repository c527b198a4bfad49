/*
 * Builds a small imitation of the system's files under a temporary root for each machine and
 * compares the drivers found there with those expected. The files are empty, so only their
 * presence can count, while a card's driver is told by the name its link ends in.
 */
#include "platform/linux/graphics_drivers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files/temp_dir.hpp"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;

// A machine's files as the look sees them: the files named exist, each card
// has the kernel driver named.
struct Machine {
  const char* name;
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> cards;  // name, driver
  GraphicsDrivers seen;
};

// A library left on disk must not count as the NVIDIA driver, but a module folder or the driver's
// proc file does. On the laptop, Intel's card gives Mesa as well; its connector entry card0-eDP-1
// must not disturb the answer.
TEST(GraphicsDrivers, NvidiasDriverCountsOnlyWhenItsModuleIsLoaded) {
  const Machine machines[] = {
      {"nouveau, with NVIDIA's GLX library left installed",
       {"usr/lib/x86_64-linux-gnu/libGLX_nvidia.so.0"}, {{"card0", "nouveau"}}, {.nvidia = false, .mesa = true}},
      {"NVIDIA's module loaded", {"sys/module/nvidia/refcnt"}, {{"card0", "nvidia"}}, {.nvidia = true, .mesa = false}},
      {"a laptop: Intel's card and NVIDIA's driver", {"proc/driver/nvidia/version"},
       {{"card0", "i915"}, {"card1", "nvidia"}, {"card0-eDP-1", "x"}}, {.nvidia = true, .mesa = true}},
      {"nothing to read", {}, {}, {.nvidia = false, .mesa = false}},
  };
  for (const auto& machine : machines) {
    SCOPED_TRACE(machine.name);
    test::TempDir root;
    for (const auto& file : machine.files) test::write_file(root / file, "");
    for (const auto& [card, driver] : machine.cards) {
      fs::create_directories(root / "sys/class/drm" / card / "device");
      // The link leads to nothing under this root, so the driver's name has to come from the
      // link's text, not from its target.
      fs::create_symlink("../../../bus/pci/drivers/" + driver, root / "sys/class/drm" / card / "device/driver");
    }
    EXPECT_EQ(graphics_drivers_under(root.path()), machine.seen);
  }
}

}  // namespace
}  // namespace zelvik::platform
