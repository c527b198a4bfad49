#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zelvik::platform {

// The type of the file system that holds the path, as the kernel's mount table
// names it ("ext4", "nfs4", "cifs", "fuse.sshfs"). A path that does not exist
// yet is answered for its nearest existing folder. nullopt when unknown.
std::optional<std::string> filesystem_type(const std::filesystem::path& path);

// The path made absolute, then its nearest folder that exists (the path itself
// when it does). nullopt when not even its root exists.
std::optional<std::filesystem::path> nearest_existing(const std::filesystem::path& path);

// The same from the text of a mount table in the /proc/self/mountinfo form, for
// a path that is already absolute and free of links: the type of the mount
// whose mount point is the path's longest leading run of components (the last
// such line wins, as a later mount covers an earlier one). Linux only.
std::optional<std::string> mount_type_in(std::string_view mountinfo, const std::filesystem::path& path);

}  // namespace zelvik::platform
