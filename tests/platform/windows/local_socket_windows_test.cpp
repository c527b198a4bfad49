/*
 * Tries the local socket client against real named pipes. PipeServer plays the peer on a thread of
 * its own, and the test connects from the same process by the pipe's name. The tests cover an
 * exchange that ends with the peer hanging up, a peer that never answers, and a name nobody
 * listens on.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

#include "base/utf8_path.hpp"
#include "platform/local_socket.hpp"
#include "platform/process_info.hpp"
#include "platform/windows/user_pipe.hpp"

namespace zelvik::platform {
namespace {

// A named pipe of this test run's own (pipes are one namespace for the machine).
std::wstring pipe_name(const char* what) {
  // The process id keeps two runs at the same time apart. The text is widened char by char, so it
  // has to be ASCII.
  return L"\\\\.\\pipe\\zelvik-test-" + std::to_wstring(current_process_id()) + L"-" +
         std::wstring(what, what + std::strlen(what));
}

// The server end: one client, served by `serve` on a thread of its own.
class PipeServer {
 public:
  PipeServer(const std::wstring& name, std::function<void(HANDLE)> serve) {
    // The pipe exists before the thread starts, so a client can connect as soon as the constructor
    // returns.
    pipe_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1,
                             4096, 4096, 0, nullptr);
    EXPECT_NE(pipe_, INVALID_HANDLE_VALUE);
    thread_ = std::thread([this, serve] {
      // A client may connect between the creation of the pipe and this call. ConnectNamedPipe then
      // returns false with ERROR_PIPE_CONNECTED, although the connection is good.
      if (ConnectNamedPipe(pipe_, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) serve(pipe_);
    });
  }
  ~PipeServer() {
    // The thread still uses the handle, so it is joined before the handle is closed. The join also
    // waits for a client, since ConnectNamedPipe blocks until one comes.
    thread_.join();
    CloseHandle(pipe_);
  }

 private:
  HANDLE pipe_;
  std::thread thread_;
};

std::string read_some(HANDLE pipe, size_t size) {
  std::string bytes(size, '\0');
  DWORD got = 0;
  size_t total = 0;
  // A byte pipe may hand over fewer bytes than asked for, so reading goes on until the size is
  // reached or a read fails; what came by then is returned.
  while (total < size && ReadFile(pipe, bytes.data() + total, static_cast<DWORD>(size - total), &got, nullptr)) {
    total += got;
  }
  bytes.resize(total);
  return bytes;
}

TEST(WindowsLocalSocket, TalksToANamedPipePeer) {
  const auto name = pipe_name("talk");
  // The peer answers each 5-byte request with its bytes reversed, then hangs up.
  PipeServer server(name, [](HANDLE pipe) {
    auto request = read_some(pipe, 5);
    std::string answer(request.rbegin(), request.rend());
    DWORD written = 0;
    WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
    // Disconnecting throws away bytes the client has not read yet, so the flush first waits until
    // the answer is taken.
    FlushFileBuffers(pipe);
    DisconnectNamedPipe(pipe);
  });
  auto socket = connect_local_socket(std::filesystem::path(name), std::chrono::seconds(30));
  ASSERT_TRUE(socket.has_value()) << socket.error();
  // Whose pipe it is (a second start lets that process to the foreground).
  EXPECT_EQ(windows::pipe_server_process(**socket), DWORD(current_process_id()));
  ASSERT_TRUE((*socket)->write_all("hello"));
  char answer[5];
  ASSERT_TRUE((*socket)->read_exact(answer, 5));
  EXPECT_EQ(std::string_view(answer, 5), "olleh");
  // The five bytes of the answer are used up, so one more read meets the hang-up and must report a
  // closed connection, not a timeout.
  const auto after = (*socket)->read_exact(answer, 1);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "соединение закрыто");
}

TEST(WindowsLocalSocket, APeerThatSaysNothingRunsOutTheReadLimit) {
  const auto name = pipe_name("silent");
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // The peer keeps the pipe open without a word until the event is set. Leaving earlier would turn
  // the expected timeout into a closed connection.
  PipeServer server(name, [done](HANDLE) { WaitForSingleObject(done, 30000); });
  auto socket = connect_local_socket(std::filesystem::path(name), std::chrono::milliseconds(100));
  ASSERT_TRUE(socket.has_value()) << socket.error();
  char byte;
  const auto read = (*socket)->read_exact(&byte, 1);
  // Set before the assertions: if one fails and returns, the server's destructor need not sit out
  // the 30 seconds.
  SetEvent(done);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "нет ответа");
  CloseHandle(done);
}

TEST(WindowsLocalSocket, NoPeerIsAFailureToConnect) {
  EXPECT_FALSE(connect_local_socket(std::filesystem::path(pipe_name("nobody")), std::chrono::seconds(1)));
}

}  // namespace
}  // namespace zelvik::platform
