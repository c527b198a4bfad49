#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/files/temp_dir.hpp"

namespace zelvik::test {

// Debian's HTTP/2 server (nghttpd, package nghttp2-server) on loopback,
// serving the folder `htdocs` of `dir` over TLS with a certificate from the
// test authority. On Windows the same Linux program, started through Wine
// (which runs a Linux program as it is) on the loopback both share: the
// Windows build's own curl and nghttp2 talk to a real HTTP/2 peer.
class Nghttpd {
 public:
  explicit Nghttpd(const TempDir& dir);
  ~Nghttpd();
  Nghttpd(const Nghttpd&) = delete;
  Nghttpd& operator=(const Nghttpd&) = delete;

  bool started() const { return started_; }
  // Waits until the server accepts connections, at most 30 s (false when it
  // never does, or has ended).
  bool ready() const;
  std::string url(std::string_view path) const;

 private:
  uint16_t port_;
  bool started_ = false;
#ifdef _WIN32
  std::filesystem::path pid_file_;
#else
  int pid_ = -1;
#endif
};

}  // namespace zelvik::test
