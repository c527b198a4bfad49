/*
 * Moves exact byte counts over a named pipe with overlapped operations. Both write_all and
 * read_exact loop over transfer, which handles at most 1 MiB per call, until the whole buffer is
 * done or a step fails. The transfers of one object share a single event, so two must not run at
 * the same time.
 */
#include "platform/windows/named_pipe.hpp"

#include <algorithm>
#include <system_error>

#include "platform/system_error_message.hpp"

namespace zelvik::platform::windows {
namespace {

std::string failure(DWORD error) {
  if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return "соединение закрыто";
  return system_error_message({static_cast<int>(error), std::system_category()});
}

}  // namespace

NamedPipe::NamedPipe(HANDLE pipe, std::chrono::milliseconds read_limit)
    : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), read_limit_(read_limit) {}

DWORD NamedPipe::server_process() const {
  ULONG process = 0;
  return GetNamedPipeServerProcessId(pipe_, &process) ? DWORD(process) : 0;
}

NamedPipe::~NamedPipe() {
  CloseHandle(pipe_);
  if (event_ != nullptr) CloseHandle(event_);
}

std::expected<void, std::string> NamedPipe::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD done = 0;
    if (auto error = transfer(false, const_cast<char*>(bytes.data()), bytes.size(), INFINITE, done)) {
      return std::unexpected(*error);
    }
    bytes.remove_prefix(done);
  }
  return {};
}

std::expected<void, std::string> NamedPipe::read_exact(char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    DWORD done = 0;
    // The limit applies to each step, not to the whole read: 100 bytes arriving in ten pieces may
    // take up to ten limits.
    if (auto error =
            transfer(true, buffer + got, size - got, static_cast<DWORD>(read_limit_.count()), done)) {
      return std::unexpected(*error);
    }
    // A read that succeeds with no bytes makes no progress, so it ends the loop as a closed
    // connection.
    if (done == 0) return std::unexpected(std::string("соединение закрыто"));
    got += done;
  }
  return {};
}

// One read or write, waiting at most `limit`; the failure's text.
std::optional<std::string> NamedPipe::transfer(bool reading, char* data, size_t size, DWORD limit,
                                               DWORD& done) {
  OVERLAPPED operation{};
  operation.hEvent = event_;
  ResetEvent(event_);
  const auto chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
  const BOOL finished = reading ? ReadFile(pipe_, data, chunk, nullptr, &operation)
                                : WriteFile(pipe_, data, chunk, nullptr, &operation);
  if (!finished && GetLastError() != ERROR_IO_PENDING) return failure(GetLastError());
  if (!finished && WaitForSingleObject(event_, limit) == WAIT_TIMEOUT) {
    CancelIoEx(pipe_, &operation);
    // Cancelling only requests the stop. The operation may still use `operation` and the caller's
    // buffer, so wait for it to finish before this stack frame goes away.
    GetOverlappedResult(pipe_, &operation, &done, TRUE);
    return std::string("нет ответа");
  }
  if (!GetOverlappedResult(pipe_, &operation, &done, TRUE)) return failure(GetLastError());
  return std::nullopt;
}

}  // namespace zelvik::platform::windows
