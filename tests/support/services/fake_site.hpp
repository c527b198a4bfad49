#pragma once
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

// A loopback stand-in for the community site: the site's own host name is
// routed to a FixtureServer for the shared HTTP client, so the client code
// posts to the real base address. Posts answer {"ok":true,"id":1} until a test
// scripts another answer.
class FakeSite {
 public:
  FakeSite();

  FixtureServer& server() { return server_; }
  // The answer to every following post.
  void answer_posts(Reply reply);
  // The bodies of the posts so far, in order.
  std::vector<std::string> posted_bodies() const;
  size_t post_count() const;
  bool wait_for_posts(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  FixtureServer server_;
  HttpTestScope scope_;
};

// The texts of the update log in the data folder, one per line, without the
// stamp and process id; none when there is no log.
std::vector<std::string> updater_log_texts();

// The site's host name and "host:443", from the built-in base address.
std::string site_host();

}  // namespace zelvik::test
