#pragma once
#include <chrono>
#include <filesystem>

namespace zelvik::test {

// Waits until no file or folder is at `path` (removed or renamed away), at
// most `limit`; true when it is gone. Woken by the system's notice of the removal.
bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit);

#ifdef _WIN32
// Waits until a file is at `path` (made or renamed there), at most `limit`;
// true when it is there. Woken by the system's notice of the name change.
bool wait_until_there(const std::filesystem::path& path, std::chrono::milliseconds limit);
#endif

}  // namespace zelvik::test
