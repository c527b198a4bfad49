#pragma once
#include <string>

#include "engine/game/profiles/profiles.hpp"

namespace zelvik {

// The loader a profile's game is installed with: its `loader` when present
// (even empty), else "fabric" when `fabric` is set, else "vanilla".
std::string loader_name(const Profile& entry);

}  // namespace zelvik
