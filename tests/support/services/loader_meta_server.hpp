#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

// The Fabric and Quilt vendors on loopback: their meta hosts (per game version
// the list of loader versions and, per loader version, the launch profile) and
// their maven hosts (every library a served profile names, as a small real jar
// with its ".sha1" beside it), under the real host names through the test-only
// route table for the server's lifetime.
//
// Lists are made from the real published loader lists of tests/fixtures
// (fabric/meta-v2-loader.json, quilt/meta-v3-loader.json) in the per-game
// shape the meta hosts answer ({"loader", "intermediary", "launcherMeta"}).
// Profiles follow the real Fabric profile tests/fixtures/fabric/
// fabric-loader-0.14.21-1.20.1.json (KnotClient, libraries with "url") with
// the loader and intermediary of the asked versions; Quilt's carry the
// libraries of its published launcher metadata, and its own loader library
// has no "url", so it comes from the default repository as the real one does.
class LoaderMetaServer {
 public:
  // Serves both kinds for each of the game version ids.
  explicit LoaderMetaServer(std::vector<std::string> game_ids = {"1.20.1"});
  ~LoaderMetaServer();
  LoaderMetaServer(const LoaderMetaServer&) = delete;
  LoaderMetaServer& operator=(const LoaderMetaServer&) = delete;

  static const std::vector<std::string>& host_names();

  // The addresses the launcher asks ("fabric" or "quilt").
  static std::string list_url(std::string_view kind, std::string_view game_id);
  static std::string profile_url(std::string_view kind, std::string_view game_id, std::string_view version);

  // The list as served; replacing it changes what the meta host answers.
  nlohmann::json list(std::string_view kind, std::string_view game_id) const;
  void set_list(std::string_view kind, std::string_view game_id, nlohmann::json list);
  // The profile served for a version (made up for every listed version);
  // replacing it also serves the libraries it names.
  nlohmann::json profile(std::string_view kind, std::string_view game_id, std::string_view version) const;
  void set_profile(std::string_view kind, std::string_view game_id, std::string_view version,
                   nlohmann::json profile);

  // The bytes of a library the maven hosts serve, by its full address.
  std::string library_bytes(std::string_view url) const;

  // From now on the URL answers with this status and no body; 0 serves it again.
  void set_status(std::string_view url, int status);

  size_t count(std::string_view url) const;
  size_t count_host(std::string_view host) const;
  size_t count_all() const;
  // Requests whose address ends with the text (".sha1" files, say).
  size_t count_suffix(std::string_view suffix) const;

  FixtureServer& server() { return *server_; }

 private:
  Reply answer(const FixtureRequest& request);
  std::optional<std::string> meta_body(std::string_view kind, std::string_view rest) const;
  nlohmann::json made_profile(std::string_view kind, std::string_view game_id,
                              std::string_view version) const;

  const nlohmann::json fabric_template_;
  const nlohmann::json quilt_libraries_;
  mutable std::mutex mutex_;
  // "kind game" → list; "kind game version" → profile set by a test.
  std::map<std::string, nlohmann::json, std::less<>> lists_;
  std::map<std::string, nlohmann::json, std::less<>> profiles_;
  // Every library address a served profile names.
  std::set<std::string, std::less<>> libraries_;
  mutable std::map<std::string, std::string, std::less<>> jars_;
  std::map<std::string, int, std::less<>> statuses_;
  std::map<std::string, size_t, std::less<>> counts_;
  std::map<std::string, size_t, std::less<>> host_counts_;

  std::unique_ptr<FixtureServer> server_;
  std::unique_ptr<HttpTestScope> scope_;
};

}  // namespace zelvik::test
