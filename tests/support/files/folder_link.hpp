#pragma once
#include <filesystem>

namespace zelvik::test {

// Makes `link` a link to the folder `target` (which may be missing). On Linux a
// symbolic link. Windows' own links cannot be made under Wine 8 (its
// CreateSymbolicLinkW reports success and makes nothing), but a symbolic link
// made from the Linux side shows under Wine as a reparse point, a folder link
// as Windows has them: the link is made there by Linux's ln.
void make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);

// False under Wine: a removal or a rename of a link acts on what the link
// leads to, so the engine's removal of a link is refused there (the handle it
// opens shows no link) and the link stays. On Linux and on Windows itself a
// link is an entry of its own that goes as the link.
bool links_are_entries_of_their_own();

// Removes a test's folder with everything in it, links as links. Under Wine,
// where a link cannot be removed as one, what stays is removed from the Linux
// side (by rm, which Wine starts without waiting for it).
void remove_test_tree(const std::filesystem::path& path);

}  // namespace zelvik::test
