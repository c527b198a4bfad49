/*
 * Opens an existing file with read sharing only and keeps the handle until it is released by hand
 * or by the destructor.
 */
#ifdef _WIN32
#include <windows.h>

#include <stdexcept>

#include "support/files/held_file.hpp"

namespace zelvik::test {

HeldFile::HeldFile(const std::filesystem::path& file) {
  const HANDLE handle =
      CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + file.string());
  handle_ = handle;
}

HeldFile::~HeldFile() { let_go(); }

void HeldFile::let_go() {
  // Cleared after closing, so the destructor does nothing after an explicit let_go.
  if (handle_ != nullptr) CloseHandle(handle_);
  handle_ = nullptr;
}

}  // namespace zelvik::test
#endif
