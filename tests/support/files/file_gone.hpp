#pragma once
#include <chrono>
#include <filesystem>
#ifdef _WIN32
#include <functional>
#include <optional>
#include <string>
#endif

namespace zelvik::test {

// Waits until no file or folder is at `path` (removed or renamed away), at
// most `limit`; true when it is gone. Woken by the system's notice of the removal.
bool wait_until_gone(const std::filesystem::path& path, std::chrono::milliseconds limit);

#ifdef _WIN32
// Waits until a file is at `path` (made or renamed there), at most `limit`;
// true when it is there. Woken by the system's notice of the name change.
// Its content may still be on its way: to read it, read_when_complete.
bool wait_until_there(const std::filesystem::path& path, std::chrono::milliseconds limit);

// The content of the file at `path` once `complete` accepts it, at most
// `limit`; nothing when it never did. A file that exists is not yet one that
// its writer has finished (another process writes it, or renames it there,
// in its own time): it is read again at each change the system tells of.
std::optional<std::string> read_when_complete(const std::filesystem::path& path,
                                              const std::function<bool(const std::string&)>& complete,
                                              std::chrono::milliseconds limit);
#endif

}  // namespace zelvik::test
