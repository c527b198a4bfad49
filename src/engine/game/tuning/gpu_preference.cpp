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

std::vector<EnvironmentChange> gpu_environment_changes(GpuChoice choice) {
  switch (choice) {
    case GpuChoice::discrete:
      return {
          {"DRI_PRIME", "1"}, {"__NV_PRIME_RENDER_OFFLOAD", "1"}, {"__GLX_VENDOR_LIBRARY_NAME", "nvidia"}};
    case GpuChoice::integrated:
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
    const std::string prefix = change.name + "=";
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
    if (change.value) environment.push_back(prefix + *change.value);
  }
  return environment;
}

#ifdef _WIN32
// Windows keeps the card per program in the registry; the environment stays as it is.
void set_gpu_preference(const std::filesystem::path& java, GpuChoice choice, std::vector<std::string>&) {
  // A path that is not Unicode (a lone surrogate) names no value.
  if (!is_valid_utf8(path_utf8(java))) return;
  // The registry call's result is ignored: the game starts either way.
  (void)platform::write_gpu_preference(java, gpu_preference_registry_text(choice));
}
#else
void set_gpu_preference(const std::filesystem::path& /*java*/, GpuChoice choice,
                        std::vector<std::string>& environment) {
  environment = apply_environment_changes(std::move(environment), gpu_environment_changes(choice));
}
#endif

std::string_view gpu_preference_registry_text(GpuChoice choice) {
  return choice == GpuChoice::integrated ? "GpuPreference=1;" : "GpuPreference=2;";
}

}  // namespace zelvik
