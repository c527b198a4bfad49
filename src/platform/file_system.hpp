#pragma once
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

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

// What changes whenever a file is written or replaced: which file it is on
// its volume, its size and its times. A caller that keeps what it read from
// a file reads it again only when the stamp differs.
struct FileStamp {
  uint64_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  int64_t modified = 0;
  int64_t changed = 0;  // on Windows the creation time: a replacing file is new

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file (a link followed) at `path`; nothing when there is
// none or it cannot be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// When the file (a link followed) was last written, to the file system's
// finest (MinGW's own std::filesystem::last_write_time reads whole seconds);
// nothing when it cannot be looked at.
std::optional<std::chrono::system_clock::time_point> last_write_time(const std::filesystem::path& path);

// Renames `from` to `to`, replacing a file already at `to` in one step. A
// folder never replaces a file (nor a file a folder).
// On Windows a file that another program holds open without sharing fails
// with a sharing violation (a busy error) instead.
std::error_code rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Gives the file at `existing` a second name `link` in the same volume (a
// hard link: both names are the same file). A link at `existing` is not
// followed; an entry already at `link` is a failure.
std::error_code make_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);

// The UTF-8 text of a path as one key for every spelling of the same name:
// on Windows a name is one name whatever the case of its letters (upper-cased
// by the file system's own rules), on Linux the text is the key.
std::string file_name_key(std::string_view path_utf8);

// Removes a file or a link (never a folder, however empty).
std::error_code remove_file(const std::filesystem::path& path);

// Removes an entry with everything inside it. A link is removed as a link,
// at the top and at any depth, and the walk goes from folder to folder through
// handles opened without following links, so no link swapped in meanwhile can
// lead the removal outside the tree. A missing entry is no failure; on a
// failure the removal stops, and what was removed stays removed.
std::error_code remove_tree(const std::filesystem::path& path);

// One entry of a folder as its listing shows it: a link (on Windows a
// reparse point: a symbolic link or a junction) is a Link, never what it
// leads to.
struct FolderEntry {
  std::filesystem::path name;
  EntryKind kind = EntryKind::Other;
};

// The entries of a folder, "." and ".." left out. Every walk that removes,
// copies or descends goes through this listing, so that it never follows a
// link into another tree. A missing folder is an error.
std::expected<std::vector<FolderEntry>, std::error_code> list_folder(const std::filesystem::path& folder);

// The path of the existing entry with every link in it followed (the real
// place a write through it lands); nothing when the entry cannot be opened,
// as with a link that leads nowhere.
std::optional<std::filesystem::path> final_path(const std::filesystem::path& path);

// Where the link at `path` leads, as it is written in the link (possibly
// relative to the link's folder); nothing when `path` is no link.
std::optional<std::filesystem::path> link_target(const std::filesystem::path& path);

// Why a folder could not be made private to this user.
enum class PrivateFolderFailure {
  Link,          // a link stands at its name
  NotAFolder,    // something else stands at its name
  ForeignOwner,  // a folder that belongs to another user
  System,        // the system refused (the code says why)
};

struct PrivateFolderError {
  PrivateFolderFailure kind = PrivateFolderFailure::System;
  std::error_code code;
};

// Makes `path` a folder only this user can enter: created with mode 0700 when
// missing (its parent must exist). A folder already there is accepted only
// when it is no link and belongs to this user; it is then looked at and
// narrowed to mode 0700 through a handle on the folder itself, so nothing
// swapped in at its name meanwhile is changed instead.
std::expected<void, PrivateFolderError> make_private_folder(const std::filesystem::path& path);

// Makes the folder and every missing folder above it; one already there is
// no failure, a file at its name is. On Windows every name goes through the
// long form and a failure carries Windows' own code.
std::error_code create_folders(const std::filesystem::path& path);

// True when the file is there to be read by this process.
bool readable(const std::filesystem::path& path);

}  // namespace zelvik::platform
