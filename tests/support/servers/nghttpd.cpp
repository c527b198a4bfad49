/*
 * Runs an nghttpd process for the lifetime of one object. The constructor picks a free loopback
 * port, writes a newly issued key and certificate into the test's folder and starts the server on
 * them; ready() then polls the port until a connection succeeds, and the destructor ends the
 * process. The port is fixed before the start, so url() works at once, but requests should wait
 * until ready() has returned true.
 */
#include "support/servers/nghttpd.hpp"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>
#include <vector>

#include "support/servers/test_ca.hpp"
#ifdef _WIN32
#include "support/files/linux_side.hpp"
#else
extern char** environ;
#endif

namespace zelvik::test {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
void close_socket(Socket s) { ::closesocket(s); }
// Winsock is started once for the process; curl's own start counts apart.
void start_sockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}
#else
using Socket = int;
void close_socket(Socket s) { ::close(s); }
void start_sockets() {}
#endif

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

uint16_t free_port() {
  start_sockets();
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose. getsockname reads the choice back into `address`, and closing
  // the socket releases the port for the server to bind.
  sockaddr_in address = loopback(0);
#ifdef _WIN32
  int size = sizeof(address);
#else
  socklen_t size = sizeof(address);
#endif
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close_socket(fd);
  return ntohs(address.sin_port);
}

// Each try takes a new socket and closes it without sending a byte: what counts is the TCP
// connect, not a TLS handshake.
bool accepts(uint16_t port) {
  const Socket fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close_socket(fd);
  return ok;
}

}  // namespace

Nghttpd::Nghttpd(const TempDir& dir) : port_(free_port()) {
  const TestCa::Issued issued = test_ca().issue({"localhost", "127.0.0.1"});
  write_file(dir / "key.pem", issued.key_pem);
  write_file(dir / "cert.pem", issued.cert_pem);
#ifdef _WIN32
  // The shell writes its own number, then becomes the server (exec keeps the
  // number), so the server can be ended by it. `timeout` ends a server that a
  // crashed test left behind.
  pid_file_ = dir / "nghttpd.pid";
  const std::wstring script = L"echo $$ > '" + linux_name(pid_file_) +
                              L"'; exec timeout 600 /usr/sbin/nghttpd --address=127.0.0.1 '--htdocs=" +
                              linux_name(dir / "htdocs") + L"' " + std::to_wstring(port_) + L" '" +
                              linux_name(dir / "key.pem") + L"' '" + linux_name(dir / "cert.pem") + L"'";
  started_ = start_linux_program(L"Z:\\bin\\sh -c \"" + script + L"\"");
#else
  std::vector<std::string> args{"nghttpd",
                                "--address=127.0.0.1",
                                "--htdocs=" + (dir / "htdocs").string(),
                                std::to_string(port_),
                                (dir / "key.pem").string(),
                                (dir / "cert.pem").string()};
  std::vector<char*> argv;
  // The pointers lead into the strings of `args`, which must not grow or change from here until
  // the spawn has returned. The null ends the list.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp returns an error number, not -1, on failure; pid_ then stays -1 and started_
  // becomes false.
  if (posix_spawnp(&pid, "nghttpd", nullptr, nullptr, argv.data(), environ) == 0) pid_ = pid;
  started_ = pid_ > 0;
#endif
}

Nghttpd::~Nghttpd() {
  if (!started_) return;
#ifdef _WIN32
  // `timeout` passes the end on to the server; the server's folder is removed
  // only once it has gone (its port no longer answers).
  start_linux_program(L"Z:\\bin\\sh -c \"kill $(cat '" + linux_name(pid_file_) + L"')\"");
  // At most 3000 tries with 10 ms between them, about 30 s, so a server that does not end cannot
  // hang the test.
  for (int attempt = 0; attempt < 3000 && accepts(port_); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
#else
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
#endif
}

bool Nghttpd::ready() const {
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (accepts(port_)) return true;
#ifndef _WIN32
    // With WNOHANG this gives 0 while the child runs and its pid once it has ended, so a server
    // that failed early is reported without the full wait.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::string Nghttpd::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

}  // namespace zelvik::test
