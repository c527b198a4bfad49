#pragma once
#ifdef _WIN32
#include <filesystem>

namespace zelvik::test {

// A file held open the way a running game or a virus scanner holds one: shared
// for reading, not for deletion, so Windows refuses to replace, move or delete
// it until it is let go (at the end of the scope at the latest).
class HeldFile {
 public:
  // Throws when the file cannot be opened.
  explicit HeldFile(const std::filesystem::path& file);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  void let_go();

 private:
  void* handle_ = nullptr;
};

}  // namespace zelvik::test
#endif
