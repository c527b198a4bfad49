#pragma once
#include <string>
#include <string_view>

namespace zelvik {

// The name the game is given: only ASCII letters, digits and "_", at most 16 of
// them, "Player" when none remain.
std::string sanitize_player_name(std::string_view name);

// The name-based (version 3) UUID the game uses for a player without an
// account session: the MD5 of "OfflinePlayer:" and the name, in 8-4-4-4-12 form.
std::string offline_player_uuid(std::string_view name);

}  // namespace zelvik
