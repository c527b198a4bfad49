/*
 * Gives tests throwaway folders and environment variables that are put back when the guarding
 * object dies, plus whole-file reads and writes. An IsolatedHome combines both: its folder backs
 * the HOME and XDG_DATA_HOME values it sets.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zelvik::test {

TempDir::TempDir() {
  // mkdtemp overwrites the six X's in this buffer, so afterwards the string is the created
  // folder's path.
  std::string pattern = (std::filesystem::temp_directory_path() / "zelvik-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  // Copied before the change below; left empty for an unset variable, which the destructor then
  // unsets again.
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    ::setenv(name_.c_str(), old_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

IsolatedHome::IsolatedHome()
    : home_("HOME", (dir_ / "home").string()), xdg_("XDG_DATA_HOME", (dir_ / "data").string()) {
  std::filesystem::create_directories(dir_ / "home");
}

std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zelvik::test
