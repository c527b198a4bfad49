#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/graphics_drivers.hpp"

namespace zelvik {

// The profile's choice of graphics card, as its `gpu` setting reads.
enum class GpuChoice { automatic = 0, discrete = 1, integrated = 2 };

// Exactly "integrated" or "discrete" choose a card; any other text (including
// "auto" and other letter cases) leaves the choice to the system.
GpuChoice parse_gpu_choice(std::string_view text);

// One change to the environment a program starts with: set the variable, or
// remove it when there is no value.
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const EnvironmentChange&) const = default;
};

// Linux has no per-program card registry; the card is chosen by the
// environment the game starts with. "discrete": NVIDIA's render offload pair
// where NVIDIA's driver is there (elsewhere the pair sends the game's GL to a
// vendor library that does not exist, and no window opens), and Mesa's
// DRI_PRIME=1 where Mesa serves a card or no NVIDIA driver is seen;
// "integrated": DRI_PRIME=0 and no NVIDIA offload (an inherited one is
// removed); automatic: the player's own environment untouched.
std::vector<EnvironmentChange> gpu_environment_changes(GpuChoice choice, const platform::GraphicsDrivers& drivers);

// `environment` ("NAME=value" entries, as a process receives them) with the
// changes made: a set variable replaces every earlier entry of that name and
// is appended, a removed one disappears; other entries keep their order.
std::vector<std::string> apply_environment_changes(std::vector<std::string> environment,
                                                   const std::vector<EnvironmentChange>& changes);

// What the choice looks at; tests describe machines of their own.
struct GpuSeams {
  std::function<platform::GraphicsDrivers()> drivers;
  static GpuSeams real();
};

// Records the choice for the Java executable about to be started, right
// before each start of it: on Linux in the environment that start will use;
// on Windows in the registry value named by `java` that holds
// gpu_preference_registry_text (the environment is left as it is).
void set_gpu_preference(const std::filesystem::path& java, GpuChoice choice, std::vector<std::string>& environment,
                        const GpuSeams& seams = GpuSeams::real());

// The Windows per-program preference text: "GpuPreference=1;" (power-saving
// card) for integrated, "GpuPreference=2;" for discrete and automatic alike.
std::string_view gpu_preference_registry_text(GpuChoice choice);

}  // namespace zelvik
