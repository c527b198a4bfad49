#include "fuzz_support.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace zelvik::fuzz {

void finding(const char* property) {
  std::fprintf(stderr, "fuzz finding: %s\n", property);
  std::abort();
}

namespace {

std::filesystem::path make_scratch_root() {
  // In memory where the system offers it: the readers under test write through
  // temporary files and fsync, which on a disk would take most of the time.
  std::error_code ec;
  const auto base = std::filesystem::is_directory("/dev/shm", ec) ? std::filesystem::path("/dev/shm")
                                                                  : std::filesystem::temp_directory_path();
  std::string pattern = (base / "zelvik-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) finding("a scratch folder can be made");
  std::filesystem::path root = pattern;
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch_root(), ignored);
  });
  return root;
}

}  // namespace

const std::filesystem::path& scratch_root() {
  // Never destroyed: the clean-up at exit still needs it.
  static const auto* root = new std::filesystem::path(make_scratch_root());
  return *root;
}

void put_file(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) finding("a scratch file can be written");
}

}  // namespace zelvik::fuzz
