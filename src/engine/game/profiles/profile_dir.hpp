#pragma once
#include <filesystem>
#include <string_view>

namespace zelvik {

// The id of the one profile that follows the community server's build.
inline constexpr std::string_view kServerProfileId = "zelvik-rp";

// The folder of a profile: "profiles" in the game folder, then the id kept to
// Unicode letters and digits (so Cyrillic stays), "-" and "_"; "default" when
// nothing is left. Such a name never holds a separator or a dot, so no id can
// lead outside "profiles". Computed on every call, never created here.
std::filesystem::path profile_dir(std::string_view profile_id);

}  // namespace zelvik
