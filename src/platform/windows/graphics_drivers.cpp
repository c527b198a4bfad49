#include "platform/graphics_drivers.hpp"

namespace zelvik::platform {

// On Windows the card is chosen per program in the registry
// (gpu_preference_registry), whatever driver serves it: no driver stack needs
// to be known, so none is reported.
GraphicsDrivers installed_graphics_drivers() { return {}; }

}  // namespace zelvik::platform
