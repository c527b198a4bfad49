#pragma once
#include <filesystem>
#include <string_view>

#include "engine/game/java/java_layout.hpp"

namespace zelvik {

// The entry whose presence alone makes a Java home unusable.
inline constexpr std::string_view kBrokenMarker = ".zelvik-broken";

// True when the folder holds a complete Java runtime of the layout: the
// executable, jvm.cfg (in lib or one folder below it), lib/modules or
// lib/rt.jar, both native libraries within two folder levels of bin or lib,
// and no broken marker. Links are followed; anything unreadable counts as missing.
bool is_valid_java_home(const std::filesystem::path& home, const JavaLayout& layout = java_layout());

// The executable of the home.
std::filesystem::path java_exe_path(const std::filesystem::path& home,
                                    const JavaLayout& layout = java_layout());

// True when `dir` or a folder at most `depth` levels below it holds a
// non-empty regular file named `file_name`, letters A to Z compared without
// case. Folder names are never compared.
bool contains_file_within(const std::filesystem::path& dir, std::string_view file_name, unsigned depth);

}  // namespace zelvik
