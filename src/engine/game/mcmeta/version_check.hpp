#pragma once
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// Every game and loader version text passes these before it names a file or an
// address: 1 to 64 bytes of A-Z, a-z, 0-9, "+", "-", ".", "_", without "..",
// not starting with "-" or ".".
Status check_game_version(std::string_view version);
Status check_loader_version(std::string_view version);

}  // namespace zelvik
