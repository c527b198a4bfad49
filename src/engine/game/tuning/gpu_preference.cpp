/*
 * Turns a graphics card choice into the form the platform reads when the game starts. On Windows
 * that is a registry text; elsewhere set_gpu_preference obtains the driver facts,
 * gpu_environment_changes turns them into a list of edits, and apply_environment_changes carries
 * those out on the environment. The two middle steps depend only on their arguments, so they can
 * be checked for any combination of drivers.
 */
#include "engine/game/tuning/gpu_preference.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "platform/gpu_preference_registry.hpp"

namespace zelvik {

GpuChoice parse_gpu_choice(std::string_view text) {
  if (text == "integrated") return GpuChoice::integrated;
  if (text == "discrete") return GpuChoice::discrete;
  return GpuChoice::automatic;
}

std::vector<EnvironmentChange> gpu_environment_changes(GpuChoice choice, const platform::GraphicsDrivers& drivers) {
  switch (choice) {
    case GpuChoice::discrete: {
      std::vector<EnvironmentChange> changes;
      // Mesa alone or no known driver gives DRI_PRIME only, NVIDIA alone gives only the offload
      // pair, and both together give all three variables.
      if (drivers.mesa || !drivers.nvidia) changes.push_back({"DRI_PRIME", "1"});
      if (drivers.nvidia) {
        changes.push_back({"__NV_PRIME_RENDER_OFFLOAD", "1"});
        changes.push_back({"__GLX_VENDOR_LIBRARY_NAME", "nvidia"});
      }
      return changes;
    }
    case GpuChoice::integrated:
      // The drivers are not consulted here, which lets set_gpu_preference pass an empty
      // GraphicsDrivers for this choice.
      return {{"DRI_PRIME", "0"},
              {"__NV_PRIME_RENDER_OFFLOAD", std::nullopt},
              {"__GLX_VENDOR_LIBRARY_NAME", std::nullopt}};
    case GpuChoice::automatic:
      break;
  }
  return {};
}

std::vector<std::string> apply_environment_changes(std::vector<std::string> environment,
                                                   const std::vector<EnvironmentChange>& changes) {
  for (const auto& change : changes) {
    // The "=" belongs to the prefix so that changing DRI_PRIME leaves a longer name such as
    // DRI_PRIME_EXTRA alone.
    const std::string prefix = change.name + "=";
    // Old entries go even when a value follows, so "DRI_PRIME=0" and a repeated "DRI_PRIME=1" end
    // as one entry.
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) environment.push_back(prefix + *change.value);
  }
  return environment;
}

GpuSeams GpuSeams::real() { return {.drivers = platform::installed_graphics_drivers}; }

#ifdef _WIN32
// Windows keeps the card per program in the registry; the environment stays as it is.
void set_gpu_preference(const std::filesystem::path& java, GpuChoice choice, std::vector<std::string>&,
                        const GpuSeams&) {
  // A path that is not Unicode (a lone surrogate) names no value.
  if (!is_valid_utf8(path_utf8(java))) return;
  // The registry call's result is ignored: the game starts either way.
  (void)platform::write_gpu_preference(java, gpu_preference_registry_text(choice));
}
#else
void set_gpu_preference(const std::filesystem::path& /*java*/, GpuChoice choice, std::vector<std::string>& environment,
                        const GpuSeams& seams) {
  // Only the discrete card depends on the machine's drivers.
  const auto drivers = choice == GpuChoice::discrete ? seams.drivers() : platform::GraphicsDrivers{};
  // The vector is moved through and assigned back. For automatic the change list is empty, so the
  // same entries return in the same order.
  environment = apply_environment_changes(std::move(environment), gpu_environment_changes(choice, drivers));
}
#endif

std::string_view gpu_preference_registry_text(GpuChoice choice) {
  return choice == GpuChoice::integrated ? "GpuPreference=1;" : "GpuPreference=2;";
}

}  // namespace zelvik
