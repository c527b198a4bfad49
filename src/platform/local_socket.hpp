#pragma once
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace zelvik::platform {

// A connected local stream socket (a Unix socket here; a named pipe where
// other systems have one). Closed on destruction.
class LocalSocket {
 public:
  virtual ~LocalSocket() = default;
  // Writes all bytes; the system's text on failure.
  virtual std::expected<void, std::string> write_all(std::string_view bytes) = 0;
  // Reads exactly `size` bytes. Fails with the system's text, at the end of
  // the stream, or when the peer sends nothing for the socket's time limit.
  virtual std::expected<void, std::string> read_exact(char* buffer, size_t size) = 0;
};

// Connects to the socket at `path`; every read waits at most `read_limit`.
std::expected<std::unique_ptr<LocalSocket>, std::string> connect_local_socket(
    const std::filesystem::path& path, std::chrono::milliseconds read_limit);

}  // namespace zelvik::platform
