/*
 * Picks the game's heap size in MiB. choose_ram_mb takes the first explicit setting it finds and
 * otherwise falls back to recommend_memory or to a share of total memory. The recommendation
 * counts mod and shader files to get a wish, then lowers it to what the computer can spare. Byte
 * counts stay 64-bit until they have been divided down to MiB.
 */
#include "engine/game/tuning/memory.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/profiles/profile_settings.hpp"

namespace zelvik {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

uint32_t clamp_heap(uint32_t mb) { return std::clamp<uint32_t>(mb, 512, 65536); }

// What the mod set wants before the memory of the computer is looked at.
uint64_t wanted_heap_mb(uint32_t mods, uint32_t shader_packs) {
  // Stands for more than 250 mods. The bounds below are inclusive: 20 mods want 3072 and 21 want
  // 4096; any shader pack adds 1024.
  uint64_t want = 10240;
  if (mods == 0) {
    want = 2048;
  } else if (mods <= 20) {
    want = 3072;
  } else if (mods <= 80) {
    want = 4096;
  } else if (mods <= 150) {
    want = 6144;
  } else if (mods <= 250) {
    want = 8192;
  }
  return shader_packs > 0 ? want + 1024 : want;
}

bool is_pack_name(std::string_view name) {
  const std::string lower = ascii_lower(name);
  return lower.ends_with(".jar") || lower.ends_with(".zip");
}

}  // namespace

uint32_t count_profile_files(std::string_view profile_id, std::string_view folder) {
  std::error_code error;
  std::filesystem::directory_iterator it(profile_dir(profile_id) / utf8_path(folder), error);
  uint32_t count = 0;
  // A failed listing step ends the loop and the files counted so far are returned. The separate
  // kind_error keeps one unreadable entry from stopping the walk.
  for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    if (it->is_regular_file(kind_error) && is_pack_name(path_utf8(it->path().filename()))) ++count;
  }
  return count;
}

uint32_t recommend_memory(std::string_view profile_id, const MemorySeams& seams) {
  const uint64_t want =
      wanted_heap_mb(count_profile_files(profile_id, "mods"), count_profile_files(profile_id, "shaderpacks"));
  const auto memory = seams.physical_memory();
  const uint64_t total = memory.total_bytes / kMiB;
  const uint64_t available = memory.available_bytes / kMiB;
  // An unknown total leaves nothing to limit against, so the wish is simply capped at 4096.
  if (total == 0) return static_cast<uint32_t>(std::min<uint64_t>(want, 4096));

  // Half up to 16384, then all but 6144: a total of 16384 gives 8192, and 24576 gives 18432.
  const uint64_t cap_total = total <= 16384 ? total / 2 : total - 6144;
  uint64_t cap = cap_total;
  if (available != 0) {
    // 10000 MiB available gives 7692, then 7180 after the 512 is taken off. The comparison
    // prevents unsigned wrap-around, and the 4096 floor stops a busy moment from shrinking the
    // heap further. Zero available means unknown and skips this cap.
    const uint64_t scaled = available * 10 / 13;
    const uint64_t cap_available = std::max<uint64_t>(scaled > 512 ? scaled - 512 : 0, 4096);
    cap = std::min(cap_total, cap_available);
  }
  // The system keeps a quarter of the memory, at least 2 GiB.
  const uint64_t reserve = std::max<uint64_t>(total / 4, 2048);
  // The order decides small machines: a total of 3072 has a cap of 1536, raised to 2048, then cut
  // to 1024 by the 2048 reserve. The last floor holds the limit at 1024 even when the reserve
  // leaves less.
  uint64_t limit = std::max<uint64_t>(cap, 2048);
  limit = std::min(limit, total > reserve ? total - reserve : 0);
  limit = std::max<uint64_t>(limit, 1024);
  return static_cast<uint32_t>(std::min(want, limit));
}

uint32_t choose_ram_mb(std::string_view profile_id, uint32_t settings_ram_mb, const MemorySeams& seams) {
  // Zero means not set. Any other value is taken as a wish and clamped, so 300 becomes 512.
  if (settings_ram_mb > 0) return clamp_heap(settings_ram_mb);
  const auto profile = load_profile_settings(profile_id);
  if (profile.ram_mb > 0) return clamp_heap(profile.ram_mb);
  if (profile.auto_tune) return recommend_memory(profile_id, seams);
  const uint64_t total = seams.physical_memory().total_bytes;
  if (total < kMiB) return 4096;
  // Dividing by 2 * kMiB halves and converts at once: 6 GiB gives 3072.
  return static_cast<uint32_t>(std::clamp<uint64_t>(total / (2 * kMiB), 2048, 8192));
}

}  // namespace zelvik
