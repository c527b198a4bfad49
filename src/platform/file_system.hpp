#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

namespace zelvik::platform {

enum class EntryKind { File, Folder, Link, Other };

// What one look at a path finds.
struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  uint64_t size = 0;
};

// The entry at `path` in one look; nothing when there is none or it cannot be
// looked at. `follow_link` false describes a link itself instead of its target.
std::optional<EntryStatus> entry_status(const std::filesystem::path& path, bool follow_link = true);

// Renames `from` to `to`, replacing a file already at `to` in one step.
// On Windows a file that another program holds open without sharing fails
// with a sharing violation (a busy error) instead.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or a link (never a folder, however empty).
std::error_code remove_file(const std::filesystem::path& path);

// Removes an entry with everything inside it. A link is removed as a link,
// at the top and at any depth, and the walk goes from folder to folder through
// handles opened without following links, so no link swapped in meanwhile can
// lead the removal outside the tree. A missing entry is no failure; on a
// failure the removal stops, and what was removed stays removed.
std::error_code remove_tree(const std::filesystem::path& path);

// True when the file is there to be read by this process.
bool readable(const std::filesystem::path& path);

}  // namespace zelvik::platform
