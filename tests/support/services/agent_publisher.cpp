/*
 * Plays both hosts of the agent's download on one loopback server: the constructor routes the
 * metadata host and the release host to the same port, so requests are told apart by path.
 * Publishing replaces the metadata document and then serves the jar it names, while set_metadata
 * and set_metadata_status change only the answer at the metadata path. seams() takes its digest
 * and size from the pinned jar served here, so the two agree.
 */
#include "support/services/agent_publisher.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>

#include "engine/core/download/checksum.hpp"
#include "engine/core/net/endpoints.hpp"
#include "support/files/archive_fixtures.hpp"

namespace zelvik::test {

namespace {

constexpr std::string_view kMetadataPath = "/artifact/latest.json";

std::string path_of(std::string_view url) {
  const auto host_end = url.find('/', url.find("://") + 3);
  return std::string(url.substr(host_end));
}

}  // namespace

std::string sha256_of(std::string_view bytes) {
  RunningDigest digest(ChecksumKind::Sha256);
  digest.update(bytes);
  return digest.finish();
}

AgentPublisher::AgentPublisher()
    : server_(FixtureServer::Options{.host_names = {std::string(kAgentMetadataHost), std::string(kAgentReleaseHost)}}),
      pinned_jar_(zip_bytes({file_entry("pinned.txt", "1.2.8")})) {
  scope_.route(std::string(kAgentMetadataHost) + ":443", server_.port());
  scope_.route(std::string(kAgentReleaseHost) + ":443", server_.port());
  server_.serve(std::string(kMetadataPath), Reply::text(404, "not published"));
  server_.serve_file(path_of(kAgentPinnedReleaseUrl), pinned_jar_);
}

std::string AgentPublisher::build_url(uint64_t build) {
  return fmt::format("https://{}/artifact/{}/authlib-injector.jar", kAgentMetadataHost, build);
}

std::string AgentPublisher::build_jar(uint64_t build) {
  // Made once per build: an archive carries the time it was made.
  static std::mutex mutex;
  static std::map<uint64_t, std::string> made;
  std::lock_guard lock(mutex);
  // try_emplace leaves an existing entry alone, so later calls return the same bytes and a digest
  // taken from one call fits the next.
  auto [it, fresh] = made.try_emplace(build);
  if (fresh) it->second = zip_bytes({file_entry("build.txt", std::to_string(build))});
  return it->second;
}

void AgentPublisher::publish(uint64_t build, std::string jar) {
  if (jar.empty()) jar = build_jar(build);
  set_metadata({{"build_number", build},
                {"version", fmt::format("1.2.{}", build)},
                {"download_url", build_url(build)},
                {"checksums", {{"sha256", sha256_of(jar)}}}});
  // The jar is moved only here, after its digest was taken for the metadata.
  server_.serve_file(path_of(build_url(build)), std::move(jar));
}

void AgentPublisher::set_metadata(const nlohmann::json& metadata) {
  server_.serve(std::string(kMetadataPath), Reply::json(metadata.dump(2)));
}

void AgentPublisher::set_metadata_status(int status) {
  server_.serve(std::string(kMetadataPath), Reply::text(status, "metadata unavailable"));
}

AuthAgentSeams AgentPublisher::seams() const {
  AuthAgentSeams seams;
  seams.source.pinned_sha256 = sha256_of(pinned_jar_);
  seams.source.pinned_size = pinned_jar_.size();
  // Both waits are cut to nothing, so retries don't slow a test down.
  seams.json.sleep = [](std::chrono::milliseconds) {};
  seams.retry_wait = [](std::chrono::milliseconds) { return std::chrono::milliseconds(0); };
  return seams;
}

size_t AgentPublisher::metadata_requests() const { return server_.count(kMetadataPath); }

size_t AgentPublisher::jar_requests() const {
  size_t count = 0;
  for (const auto& request : server_.requests()) {
    if (request.path.ends_with(".jar")) ++count;
  }
  return count;
}

}  // namespace zelvik::test
