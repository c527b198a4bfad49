/*
 * Stores a program's graphics preference as text in the current user's registry, in a value named
 * by the program's path.
 */
#include "platform/gpu_preference_registry.hpp"

#include "platform/windows/registry.hpp"

namespace zelvik::platform {

std::error_code write_gpu_preference(const std::filesystem::path& program, std::string_view preference) {
  return windows::write_registry_text(windows::RegistryRoot::current_user, kGpuPreferencesKey, program.native(),
                                      preference);
}

}  // namespace zelvik::platform
