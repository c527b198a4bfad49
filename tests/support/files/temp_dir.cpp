/*
 * Gives tests a private folder, environment and home, each undone by a destructor, plus whole-file
 * reading and writing. IsolatedHome combines the others: its TempDir supplies the paths that its
 * two ScopedEnv members put into the environment. Environment variables belong to the whole
 * process, so overlapping scopes on the same name must end in reverse order to restore the first
 * value.
 */
#include "support/files/temp_dir.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <random>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "base/utf8_path.hpp"
#include "platform/known_folders.hpp"
#include "support/files/folder_link.hpp"

namespace zelvik::test {

TempDir::TempDir() {
  // A new folder of a random name, made by this call alone (as mkdtemp does).
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto name = fmt::format("zelvik-test-{:08x}{:08x}", random(), random());
    const auto candidate = std::filesystem::temp_directory_path() / utf8_path(name);
    std::error_code ec;
    // False for a name already taken as well as for an error; both lead to another random name, up
    // to 100 tries.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

namespace {

void set_env(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable.
  ::_putenv_s(name.c_str(), value ? value->c_str() : "");
#else
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
#endif
}

}  // namespace

TempDir::~TempDir() { remove_test_tree(path_); }

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before set_env, which may invalidate getenv's pointer. A variable that was not set
  // leaves old_ empty, so the destructor unsets it again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  set_env(name_, value);
}

ScopedEnv::~ScopedEnv() { set_env(name_, old_); }

// dir_ is declared first, so it exists when the two paths are built and is removed only after both
// variables are restored. Only "home" is created; "data" is left for the code under test to make.
IsolatedHome::IsolatedHome()
    : home_("HOME", (dir_ / "home").string()), xdg_("XDG_DATA_HOME", (dir_ / "data").string()) {
  std::filesystem::create_directories(dir_ / "home");
#ifdef _WIN32
  platform::set_known_folders_for_tests(platform::KnownFoldersForTests{dir_ / "home", dir_ / "data"});
#endif
}

IsolatedHome::~IsolatedHome() {
#ifdef _WIN32
  platform::set_known_folders_for_tests(std::nullopt);
#endif
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zelvik::test
