#pragma once
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/local_socket.hpp"

namespace zelvik::platform::windows {

// One end of a connected named pipe, opened for overlapped I/O so that a read
// can give up after the time limit. Closes the handle on destruction (for a
// server end: that pipe instance is gone).
class NamedPipe : public LocalSocket {
 public:
  NamedPipe(HANDLE pipe, std::chrono::milliseconds read_limit);
  ~NamedPipe() override;
  NamedPipe(const NamedPipe&) = delete;
  NamedPipe& operator=(const NamedPipe&) = delete;

  std::expected<void, std::string> write_all(std::string_view bytes) override;
  std::expected<void, std::string> read_exact(char* buffer, size_t size) override;

  // The id of the process at the serving end (for a client end), 0 when unknown.
  DWORD server_process() const;

 private:
  std::optional<std::string> transfer(bool reading, char* data, size_t size, DWORD limit, DWORD& done);

  HANDLE pipe_;
  HANDLE event_;
  std::chrono::milliseconds read_limit_;
};

}  // namespace zelvik::platform::windows
