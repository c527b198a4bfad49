/*
 * Runs an unpacker on arbitrary bytes inside a sandbox under the scratch root, then inspects what
 * is on disk instead of relying on the returned status. The sandbox is emptied first, because the
 * scratch root lasts for the whole process and an earlier input's files would be blamed on this
 * one. Each entry found is checked for place and kind, while regular files are tallied by inode
 * for the hard link check after the walk. The status matters only at the end, when a failure must
 * leave the destination absent or empty.
 */
#include "unpack_check.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <utility>

#include "fuzz_support.hpp"

namespace zelvik::fuzz {

namespace {

// Compares whole path components, so /s/outer is not below /s/out. The folder itself does not
// count as below.
bool below(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

}  // namespace

void check_unpacking(std::string_view archive_bytes, UnpackFn unpack) {
  const auto sandbox = scratch_root() / "unpack";
  std::filesystem::remove_all(sandbox);
  const auto archive = sandbox / "archive";
  put_file(archive, archive_bytes);
  const auto destination = sandbox / "out";

  const auto result = unpack(archive, destination, {});

  for (const auto& entry : std::filesystem::directory_iterator(scratch_root())) {
    require(entry.path() == sandbox, "nothing lands beside the sandbox");
  }
  // Files by inode with the number of their names inside the destination.
  std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sandbox)) {
    const auto& path = entry.path();
    require(!entry.is_symlink(), "no symbolic link is made");
    if (path == archive || path == destination) continue;
    require(below(path, destination), "nothing lands outside the destination");
    struct stat info {};
    require(::lstat(path.c_str(), &info) == 0, "an unpacked entry can be looked at");
    if (S_ISREG(info.st_mode)) {
      auto& [seen, total] = names[{info.st_dev, info.st_ino}];
      ++seen;
      total = info.st_nlink;
    } else {
      require(S_ISDIR(info.st_mode), "only files and folders are made");
    }
  }
  // A hard link from the destination to the archive would give that inode a link count of 2 with
  // only 1 name seen, since the archive is skipped in the walk.
  for (const auto& [inode, count] : names) {
    require(count.first == count.second, "a hard link joins only files inside the destination");
  }
  if (!result) {
    require(!std::filesystem::exists(destination) || std::filesystem::is_empty(destination),
            "a failed unpacking leaves nothing behind");
  }
}

}  // namespace zelvik::fuzz
