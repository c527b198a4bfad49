#include "platform/local_socket.hpp"

#include <windows.h>
#include <algorithm>
#include <optional>

#include "platform/system_error_message.hpp"
#include "platform/windows/wide_text.hpp"

namespace zelvik::platform {
namespace {

std::string system_text(DWORD error) {
  return system_error_message({static_cast<int>(error), std::system_category()});
}

// A named pipe (\\.\pipe\NAME) opened for overlapped I/O, so a read can give
// up after the time limit.
class NamedPipe : public LocalSocket {
 public:
  NamedPipe(HANDLE pipe, std::chrono::milliseconds read_limit)
      : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), read_limit_(read_limit) {}
  ~NamedPipe() override {
    CloseHandle(pipe_);
    if (event_ != nullptr) CloseHandle(event_);
  }

  std::expected<void, std::string> write_all(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD done = 0;
      if (auto error = transfer(false, const_cast<char*>(bytes.data()), bytes.size(), INFINITE, done)) {
        return std::unexpected(*error);
      }
      bytes.remove_prefix(done);
    }
    return {};
  }

  std::expected<void, std::string> read_exact(char* buffer, size_t size) override {
    size_t got = 0;
    while (got < size) {
      DWORD done = 0;
      if (auto error = transfer(true, buffer + got, size - got, static_cast<DWORD>(read_limit_.count()), done)) {
        return std::unexpected(*error);
      }
      if (done == 0) return std::unexpected(std::string("соединение закрыто"));
      got += done;
    }
    return {};
  }

 private:
  // One read or write, waiting at most `limit`; the failure's text.
  std::optional<std::string> transfer(bool reading, char* data, size_t size, DWORD limit, DWORD& done) {
    OVERLAPPED operation{};
    operation.hEvent = event_;
    ResetEvent(event_);
    const auto chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    const BOOL finished = reading ? ReadFile(pipe_, data, chunk, nullptr, &operation)
                                  : WriteFile(pipe_, data, chunk, nullptr, &operation);
    if (!finished && GetLastError() != ERROR_IO_PENDING) return failure(GetLastError());
    if (!finished && WaitForSingleObject(event_, limit) == WAIT_TIMEOUT) {
      CancelIoEx(pipe_, &operation);
      GetOverlappedResult(pipe_, &operation, &done, TRUE);
      return std::string("нет ответа");
    }
    if (!GetOverlappedResult(pipe_, &operation, &done, TRUE)) return failure(GetLastError());
    return std::nullopt;
  }

  static std::string failure(DWORD error) {
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return "соединение закрыто";
    return system_text(error);
  }

  HANDLE pipe_;
  HANDLE event_;
  std::chrono::milliseconds read_limit_;
};

}  // namespace

std::expected<std::unique_ptr<LocalSocket>, std::string> connect_local_socket(
    const std::filesystem::path& path, std::chrono::milliseconds read_limit) {
  const HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) return std::unexpected(system_text(GetLastError()));
  return std::make_unique<NamedPipe>(pipe, read_limit);
}

}  // namespace zelvik::platform
