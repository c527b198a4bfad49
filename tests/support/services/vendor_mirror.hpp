#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/servers/fixture_server.hpp"

namespace zelvik::test {

struct VendorMirrorOptions {
  // How long every request waits before it is answered (a distant server).
  std::chrono::milliseconds delay{0};
  // Hold the first requests to `host` until `count` are being answered at
  // once (at most 10 s), then answer them all: shows that a client reaches its
  // bound of transfers in flight, without timing luck. The other hosts answer
  // at once (a lone request there would wait out the 10 s).
  struct Gather {
    std::string host;
    size_t count = 0;
  };
  std::optional<Gather> gather = {};
  // What the manifest's "latest" › "release" names; as published when not set.
  std::optional<std::string> latest_release = {};
  // Only the first N objects of the asset index (by name); all when not set.
  std::optional<size_t> asset_limit = {};
  // An asset index the fixtures lack (1.20.1's "5", 1.7.10's "1.7.10") is made
  // up with this many objects of varied sizes and about this many bytes in all.
  size_t synthetic_assets = 48;
  uint64_t synthetic_asset_bytes = 96 * 1024;
  // Jars and asset objects as large as the real description and index say;
  // small otherwise.
  bool real_sizes = false;
  // Requests answered per connection (1 keeps the server's stop quick).
  size_t requests_per_connection = 1;
  // The client jar's bytes (a game that really starts); a synthetic jar when not set.
  std::optional<std::string> client_jar = {};
};

// One file the mirror serves, as a download list names it.
struct MirrorFile {
  std::string url;
  uint64_t size = 0;
  std::string sha1;
};

// The game vendor on loopback: a HTTPS server answering under the vendor's
// real host names (through the test-only route table, for the mirror's
// lifetime) with the version manifest, the version's description, its asset
// index, asset objects, libraries, native jars, the client jar and the log
// configuration. The manifest, descriptions and legacy index are the real
// public files of tests/fixtures/mojang; every downloadable is replaced by
// synthetic bytes (jars are real ZIP archives, native jars hold ".so", ".dll"
// and ".dylib" entries) and the description's "sha1" and "size" are
// rewritten to match, so the launcher's checks pass exactly as with the vendor.
class VendorMirror {
 public:
  // The mirror of one version id that tests/fixtures/mojang/versions describes.
  explicit VendorMirror(std::string_view version_id, VendorMirrorOptions options = {});
  ~VendorMirror();
  VendorMirror(const VendorMirror&) = delete;
  VendorMirror& operator=(const VendorMirror&) = delete;

  // The vendor host names the mirror answers for.
  static const std::vector<std::string>& host_names();

  const std::string& version_id() const { return version_id_; }
  // The description and asset index as served (digests rewritten).
  const nlohmann::json& description() const { return description_; }
  const nlohmann::json& asset_index() const { return asset_index_; }
  // The URL of the manifest, of the description.
  static std::string manifest_url();
  std::string description_url() const;
  // The bytes served at a URL; throws when the mirror serves nothing there.
  const std::string& body(std::string_view url) const;
  // Every downloadable: libraries, native jars, client jar, log configuration
  // and asset objects, each once.
  std::vector<MirrorFile> files() const;

  // From now on the URL answers with this status and no body; 0 serves it again.
  void set_status(std::string_view url, int status);

  // Requests for the URL, for any URL of a host, for anything.
  size_t count(std::string_view url) const;
  size_t count_host(std::string_view host) const;
  size_t count_all() const;
  // The most requests to the host that were being answered at one time.
  size_t peak_in_flight(std::string_view host) const;

  FixtureServer& server() { return *server_; }
  // The same file on https://127.0.0.1:<port>, for outside tools that cannot
  // be pointed at another address for a host name; answered by its path.
  std::string loopback_url(std::string_view url) const;

 private:
  Reply answer(const FixtureRequest& request);
  void add_file(const std::string& url, std::string bytes);
  std::string rewrite_download(nlohmann::json& entry, std::string bytes);
  void build_description(const nlohmann::json& original);
  void build_asset_index(const nlohmann::json& reference);

  std::string version_id_;
  VendorMirrorOptions options_;
  nlohmann::json description_;
  nlohmann::json asset_index_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> bodies_;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> by_path_;
  std::vector<MirrorFile> files_;

  mutable std::mutex mutex_;
  std::map<std::string, int, std::less<>> statuses_;
  std::map<std::string, size_t, std::less<>> counts_;
  std::map<std::string, size_t, std::less<>> host_counts_;
  std::map<std::string, size_t, std::less<>> in_flight_;
  std::map<std::string, size_t, std::less<>> peaks_;
  std::condition_variable gathered_;
  std::map<std::string, bool, std::less<>> gathered_hosts_;

  std::unique_ptr<FixtureServer> server_;
  std::unique_ptr<HttpTestScope> scope_;
};

}  // namespace zelvik::test
