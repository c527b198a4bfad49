/*
 * Connects to a Unix stream socket by path and wraps it so that a read or write either completes
 * in full or returns an error text. The wrapper owns the descriptor from its construction and
 * closes it when destroyed. After an error part of the data may already have been moved, so the
 * position in the stream is unknown to the caller.
 */
#include "platform/local_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace zelvik::platform {
namespace {

std::string system_text(int error) { return std::system_category().message(error); }

class UnixSocket : public LocalSocket {
 public:
  UnixSocket(int fd, std::chrono::milliseconds read_limit) : fd_(fd), read_limit_(read_limit) {}
  ~UnixSocket() override { ::close(fd_); }

  std::expected<void, std::string> write_all(std::string_view bytes) override {
    size_t written = 0;
    while (written < bytes.size()) {
      // Without MSG_NOSIGNAL, writing to a closed peer would raise SIGPIPE, which by default ends
      // the process; here it comes back as an error. send may take fewer bytes than asked, so the
      // loop continues from written.
      const auto n = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_text(errno));
      }
      written += static_cast<size_t>(n);
    }
    return {};
  }

  std::expected<void, std::string> read_exact(char* buffer, size_t size) override {
    size_t got = 0;
    while (got < size) {
      pollfd wait{fd_, POLLIN, 0};
      // The limit covers each wait for more bytes, not the whole read: with 2000 ms, a peer
      // sending a piece every 1500 ms does not time out.
      const int ready = ::poll(&wait, 1, static_cast<int>(read_limit_.count()));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_text(errno));
      }
      if (ready == 0) return std::unexpected(std::string("нет ответа"));
      const auto n = ::recv(fd_, buffer + got, size - got, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(system_text(errno));
      }
      // Zero means the peer closed its side. A request for zero bytes never gets here, since the
      // loop is not entered.
      if (n == 0) return std::unexpected(std::string("соединение закрыто"));
      got += static_cast<size_t>(n);
    }
    return {};
  }

 private:
  int fd_;
  std::chrono::milliseconds read_limit_;
};

}  // namespace

std::expected<std::unique_ptr<LocalSocket>, std::string> connect_local_socket(
    const std::filesystem::path& path, std::chrono::milliseconds read_limit) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // Equality is refused as well, to leave room for the terminating zero: with the 108 bytes Linux
  // gives sun_path, 107 fit.
  if (text.size() >= sizeof address.sun_path) return std::unexpected(system_text(ENAMETOOLONG));
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(system_text(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(system_text(error));
  }
  return std::make_unique<UnixSocket>(fd, read_limit);
}

}  // namespace zelvik::platform
