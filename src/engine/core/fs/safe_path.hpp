#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// Every name or relative path that comes from outside (a server, an archive, a
// version description) passes one of these before it touches the disk. The name
// rules are Windows' so that a game folder stays portable.

// The rules for one path element; `quoted` is the text named in the refusal.
Status check_name_part(std::string_view part, std::string_view quoted);

// A single file name, trimmed of white space at both ends.
Result<std::string> safe_file_name(std::string_view name);

// A file name placed directly in `root`.
Result<std::filesystem::path> safe_child_path(const std::filesystem::path& root, std::string_view name);

// A relative path joined to `root`, refused when it could leave `root`, also
// through links that already exist inside it.
Result<std::filesystem::path> safe_join(const std::filesystem::path& root, std::string_view relative);

// The path with its existing part made canonical (links followed) and the
// missing tail appended again.
std::filesystem::path resolve_existing_prefix(const std::filesystem::path& path);

}  // namespace zelvik
