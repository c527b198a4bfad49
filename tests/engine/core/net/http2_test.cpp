#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/core/json/json_fetch.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace zelvik {
namespace {

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t size = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), size);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool accepts(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  ::close(fd);
  return ok;
}

// Debian's HTTP/2 server (nghttpd) on loopback, serving a folder over TLS with
// a certificate from the test authority.
class Nghttpd {
 public:
  explicit Nghttpd(const test::TempDir& dir) : port_(free_port()) {
    test::TestCa::Issued issued = test::test_ca().issue({"localhost", "127.0.0.1"});
    test::write_file(dir / "key.pem", issued.key_pem);
    test::write_file(dir / "cert.pem", issued.cert_pem);
    std::vector<std::string> args{"nghttpd",
                                  "--address=127.0.0.1",
                                  "--htdocs=" + (dir / "htdocs").string(),
                                  std::to_string(port_),
                                  (dir / "key.pem").string(),
                                  (dir / "cert.pem").string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "nghttpd", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Nghttpd() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }
  // Waits until the server accepts connections (or has exited).
  bool ready() const {
    for (int attempt = 0; attempt < 3000; ++attempt) {
      if (accepts(port_)) return true;
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::string url(std::string_view path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  uint16_t port_;
  pid_t pid_ = -1;
};

TEST(Http2, IsNegotiatedByAlpnAndStatusesKeepTheirStandardPhrase) {
  test::TempDir dir;
  test::write_file(dir / "htdocs" / "versions.json", R"({"versions":[{"id":"1.21.1"}]})");
  Nghttpd server(dir);
  ASSERT_TRUE(server.started()) << "nghttpd (Debian package nghttp2-server) is needed";
  ASSERT_TRUE(server.ready());
  test::HttpTestScope scope;

  auto response = http_client()->send({.url = server.url("/versions.json")});
  ASSERT_TRUE(response) << network_error_text(response.error());
  EXPECT_EQ(response->protocol(), "HTTP/2");
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(read_body_limited(*response, 1024), R"({"versions":[{"id":"1.21.1"}]})");

  // HTTP/2 sends no reason phrase; the text still reads "404 Not Found".
  std::string missing = server.url("/missing.json");
  EXPECT_EQ(fetch_json(missing), fail("404 Not Found от " + missing));
}

}  // namespace
}  // namespace zelvik
