// Linux; Windows: folder_link_windows.cpp.
#ifndef _WIN32
#include "support/files/folder_link.hpp"

namespace zelvik::test {

void make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::filesystem::create_directory_symlink(target, link);
}

bool links_are_entries_of_their_own() { return true; }

void remove_test_tree(const std::filesystem::path& path) {
  // With an error code remove_all reports a failure without throwing filesystem_error, which
  // matters because TempDir calls this from its destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace zelvik::test
#endif
