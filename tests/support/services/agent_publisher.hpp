#pragma once
#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "engine/game/launch/auth_agent.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

// The authentication agent's publisher on loopback HTTPS, answering under its
// real host names (through the test-only route table, for its lifetime): the
// release metadata at "/artifact/latest.json", published builds at
// "/artifact/<build>/authlib-injector.jar", and a stand-in for the pinned
// release at its real address. Until something is published the metadata
// answers 404.
class AgentPublisher {
 public:
  AgentPublisher();

  // Publishes a build: its jar (a small readable archive naming the build
  // when empty) is served, and the metadata names it with its SHA-256.
  void publish(uint64_t build, std::string jar = {});
  // Serves this metadata as it is.
  void set_metadata(const nlohmann::json& metadata);
  // The metadata answers with this status (500: unreachable for the fetch).
  void set_metadata_status(int status);
  // The published build's address on the publisher.
  static std::string build_url(uint64_t build);

  // The stand-in pinned release and the source that trusts it (the real
  // addresses, this jar's digest and size).
  const std::string& pinned_jar() const { return pinned_jar_; }
  AuthAgentSeams seams() const;
  // The jar bytes served for a build, the same at every call.
  static std::string build_jar(uint64_t build);

  size_t metadata_requests() const;
  size_t jar_requests() const;  // builds and the pinned release together
  FixtureServer& server() { return server_; }

 private:
  FixtureServer server_;
  HttpTestScope scope_;
  std::string pinned_jar_;
};

// Lower-case hexadecimal SHA-256 of the bytes.
std::string sha256_of(std::string_view bytes);

}  // namespace zelvik::test
