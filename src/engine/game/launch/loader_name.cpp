/*
 * Resolves a profile to one loader string; `fabric` counts only without `loader`.
 */
#include "engine/game/launch/loader_name.hpp"

namespace zelvik {

std::string loader_name(const Profile& entry) {
  if (entry.loader) return *entry.loader;
  return entry.fabric ? "fabric" : "vanilla";
}

}  // namespace zelvik
