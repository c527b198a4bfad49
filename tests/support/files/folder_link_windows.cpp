#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/file_system.hpp"
#include "support/files/file_gone.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/linux_side.hpp"

namespace zelvik::test {

void make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link) {
  if (!start_linux_program(L"Z:\\bin\\ln -s \"" + linux_name(target) + L"\" \"" + linux_name(link) + L"\"")) {
    throw std::runtime_error("ln did not start");
  }
  // The link's name showing in its folder is the sign that ln has made it.
  // A link to a missing folder never shows under Wine.
  if (std::filesystem::exists(target) && !wait_until_there(link, std::chrono::seconds(30))) {
    throw std::runtime_error("ln made no link at " + link.string());
  }
}

bool links_are_entries_of_their_own() {
  return !GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
}

void remove_test_tree(const std::filesystem::path& path) {
  if (!platform::remove_tree(path) || links_are_entries_of_their_own()) return;
  try {
    start_linux_program(L"Z:\\bin\\rm -rf \"" + linux_name(path) + L"\"");
  } catch (const std::runtime_error&) {
    // Left in the temp folder: a cleanup never fails a test.
  }
}

}  // namespace zelvik::test
#endif
