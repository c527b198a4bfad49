#pragma once

namespace zelvik::platform {

// The graphics driver stacks on this machine, as far as a look at the system
// shows them.
struct GraphicsDrivers {
  // NVIDIA's own driver: its kernel module is loaded.
  bool nvidia = false;
  // A card driven by a kernel driver other than NVIDIA's: one Mesa serves.
  bool mesa = false;

  bool operator==(const GraphicsDrivers&) const = default;
};

// Looks now; never fails (what cannot be read counts as absent).
GraphicsDrivers installed_graphics_drivers();

}  // namespace zelvik::platform
