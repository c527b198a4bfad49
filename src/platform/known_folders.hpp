#pragma once
#include <filesystem>
#include <optional>

namespace zelvik::platform {

// The user's roaming application-data base folder: $XDG_DATA_HOME, else
// $HOME/.local/share. Read from the environment on every call.
std::optional<std::filesystem::path> roaming_app_data_dir();

// The user's home folder ($HOME, else the password database).
std::optional<std::filesystem::path> user_profile_dir();

}  // namespace zelvik::platform
