// Windows: the Discord client listens on named pipes. Linux: fake_discord_peer.cpp.
#ifdef _WIN32
#include <windows.h>

#include <stdexcept>

#include "support/services/fake_discord_peer.hpp"

namespace zelvik::test {
namespace {

// A new instance of the pipe, waiting for a client. The first one must be the
// only one: a pipe of that name left by anyone else is a fault of the test.
HANDLE make_instance(const std::filesystem::path& name, bool first) {
  return CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
      64 * 1024, 64 * 1024, 0, nullptr);
}

// One overlapped operation on a pipe, given up when `stop` is set.
class Operation {
 public:
  explicit Operation(HANDLE pipe) : pipe_(pipe), event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    overlapped_.hEvent = event_;
  }
  ~Operation() { CloseHandle(event_); }
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  OVERLAPPED* get() { return &overlapped_; }

  // Whether the operation (`started` is what its call returned) succeeded;
  // `done` is the bytes it moved.
  bool finish(BOOL started, HANDLE stop, DWORD& done) {
    done = 0;
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    const HANDLE events[] = {event_, stop};
    if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
      CancelIoEx(pipe_, &overlapped_);
      GetOverlappedResult(pipe_, &overlapped_, &done, TRUE);
      return false;
    }
    return GetOverlappedResult(pipe_, &overlapped_, &done, FALSE);
  }

 private:
  HANDLE pipe_;
  HANDLE event_;
  OVERLAPPED overlapped_{};
};

bool wait_for_client(HANDLE pipe, HANDLE stop) {
  Operation operation(pipe);
  const BOOL connected = ConnectNamedPipe(pipe, operation.get());
  // A client that came between the pipe's creation and this call.
  if (!connected && GetLastError() == ERROR_PIPE_CONNECTED) return true;
  DWORD done = 0;
  return operation.finish(connected, stop, done);
}

bool read_all(HANDLE pipe, HANDLE stop, char* out, size_t size) {
  for (size_t got = 0; got < size;) {
    Operation operation(pipe);
    DWORD done = 0;
    const BOOL read = ReadFile(pipe, out + got, static_cast<DWORD>(size - got), nullptr, operation.get());
    if (!operation.finish(read, stop, done) || done == 0) return false;
    got += done;
  }
  return true;
}

void write_all(HANDLE pipe, HANDLE stop, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    Operation operation(pipe);
    DWORD done = 0;
    const BOOL written = WriteFile(pipe, bytes.data() + sent, static_cast<DWORD>(bytes.size() - sent),
                                   nullptr, operation.get());
    if (!operation.finish(written, stop, done)) return;
    sent += done;
  }
}

}  // namespace

FakeDiscordPeer::FakeDiscordPeer(std::filesystem::path socket_path) : path_(std::move(socket_path)) {
  listening_ = make_instance(path_, true);
  if (listening_ == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("fake Discord peer: cannot make the pipe " + path_.string() +
                             ": Windows error " + std::to_string(GetLastError()));
  }
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this] { serve(); });
}

FakeDiscordPeer::~FakeDiscordPeer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  SetEvent(stop_);
  thread_.join();
  if (listening_ != INVALID_HANDLE_VALUE) CloseHandle(listening_);
  CloseHandle(stop_);
}

void FakeDiscordPeer::serve() {
  while (true) {
    const HANDLE client = listening_;
    if (client == INVALID_HANDLE_VALUE || !wait_for_client(client, stop_)) return;
    // The next client finds an instance waiting at once, as a listening
    // socket takes connections while one is served.
    listening_ = make_instance(path_, false);
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    serve_frames([client, this](char* out, size_t size) { return read_all(client, stop_, out, size); },
                 [client, this](const std::string& bytes) { write_all(client, stop_, bytes); });
    DisconnectNamedPipe(client);
    CloseHandle(client);
    {
      std::lock_guard lock(mutex_);
      ++closed_;
      if (stopping_) return;
    }
    changed_.notify_all();
  }
}

}  // namespace zelvik::test
#endif
