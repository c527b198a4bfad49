/*
 * Connects to a named pipe as a client and hands the handle to a NamedPipe, which owns it and
 * applies the read limit.
 */
#include "platform/local_socket.hpp"

#include <windows.h>

#include <system_error>

#include "platform/system_error_message.hpp"
#include "platform/windows/named_pipe.hpp"

namespace zelvik::platform {

std::expected<std::unique_ptr<LocalSocket>, std::string> connect_local_socket(
    const std::filesystem::path& path, std::chrono::milliseconds read_limit) {
  // The overlapped flag is needed because NamedPipe passes an OVERLAPPED to its reads and writes
  // and times out through it.
  const HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) {
    return std::unexpected(system_error_message({static_cast<int>(GetLastError()), std::system_category()}));
  }
  return std::make_unique<windows::NamedPipe>(pipe, read_limit);
}

}  // namespace zelvik::platform
