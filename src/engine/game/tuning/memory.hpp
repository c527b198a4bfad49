#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/physical_memory.hpp"

namespace zelvik {

struct MemorySeams {
  std::function<platform::PhysicalMemory()> physical_memory = platform::physical_memory;
  static MemorySeams real() { return {}; }
};

// The game's heap in MiB, from the first rule that applies: the launcher-wide
// setting, then the profile's `ramMb` (both kept to 512..65536), then the
// recommendation when the profile tunes itself, else half the total memory
// kept to 2048..8192 (4096 when the total is unknown).
uint32_t choose_ram_mb(std::string_view profile_id, uint32_t settings_ram_mb,
                       const MemorySeams& seams = MemorySeams::real());

// The heap the profile's mods and shader packs want, limited by the total and
// the available memory so that the system keeps a reserve.
uint32_t recommend_memory(std::string_view profile_id, const MemorySeams& seams = MemorySeams::real());

// The regular files in the profile's `folder` ("mods", "shaderpacks") whose
// names end with ".jar" or ".zip" in any ASCII case; a folder that cannot be
// listed counts 0.
uint32_t count_profile_files(std::string_view profile_id, std::string_view folder);

}  // namespace zelvik
