/*
 * Builds loader lists and launch profiles from stored fixtures and serves them, with made-up jars,
 * from one FixtureServer whose fallback is answer(). set_list() and set_profile() store a document
 * and also enter the library addresses it leads to; the maven side serves just those addresses. A
 * request is counted, checked for a forced status, tried as a meta document through meta_body()
 * and last as a library. mutex_ guards the maps and is not recursive, so methods hold it in short
 * blocks and call one another outside them.
 */
#include "support/services/loader_meta_server.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include "base/utf8_path.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"

namespace zelvik::test {

namespace fs = std::filesystem;

namespace {

// The fixed addresses of one vendor. meta_path has no slash at its end because list_url() goes on
// with one, while maven_base needs its slash because library_urls() appends the library's path
// directly.
struct KindHosts {
  std::string_view kind;
  std::string_view meta_host;
  std::string_view meta_path;  // the API's version prefix
  std::string_view maven_base;
};

constexpr KindHosts kFabric{"fabric", "meta.fabricmc.net", "/v2", "https://maven.fabricmc.net/"};
constexpr KindHosts kQuilt{"quilt", "meta.quiltmc.org", "/v3",
                           "https://maven.quiltmc.org/repository/release/"};

// An unknown kind throws instead of falling back to one of the two, so a mistyped kind in
// list_url(), set_list() or set_profile() fails at the call. The reference is to a constant and
// stays valid.
const KindHosts& hosts_of(std::string_view kind) {
  if (kind == "fabric") return kFabric;
  if (kind == "quilt") return kQuilt;
  throw std::invalid_argument(fmt::format("no loader meta server for {}", kind));
}

// Parses with exceptions on: a broken fixture throws here and never becomes a discarded value.
nlohmann::json read_fixture(const fs::path& relative) {
  return nlohmann::json::parse(read_file(fs::path(ZELVIK_FIXTURES_DIR) / relative));
}

std::string key_of(std::string_view kind, std::string_view game_id, std::string_view version = {}) {
  return version.empty() ? fmt::format("{} {}", kind, game_id)
                         : fmt::format("{} {} {}", kind, game_id, version);
}

// The per-game list of a kind, from the published list of all loader versions.
nlohmann::json per_game_list(const KindHosts& kind, std::string_view game_id) {
  // The flag picks both the source files and the entry's shape; only Quilt entries carry "hashed".
  const bool fabric = kind.kind == "fabric";
  const nlohmann::json loaders =
      read_fixture(utf8_path(fabric ? "fabric/meta-v2-loader.json" : "quilt/meta-v3-loader.json"));
  const nlohmann::json meta = read_fixture(utf8_path(fabric ? "fabric/loader-installer-json-0.16.14.json"
                                                            : "quilt/loader-installer-json-0.26.2.json"));
  nlohmann::json list = nlohmann::json::array();
  for (const auto& loader : loaders) {
    nlohmann::json entry = nlohmann::json::object();
    entry["loader"] = loader;
    if (!fabric)
      entry["hashed"] = {{"maven", fmt::format("org.quiltmc:hashed:{}", game_id)}, {"version", game_id}};
    entry["intermediary"] = {{"maven", fmt::format("net.fabricmc:intermediary:{}", game_id)},
                             {"version", game_id},
                             {"stable", true}};
    // The same stored metadata goes into each entry whatever its loader version, so only "loader"
    // differs within one list.
    entry["launcherMeta"] = meta;
    list.push_back(std::move(entry));
  }
  return list;
}

// Cuts the four characters of ":443", so that "meta.fabricmc.net:443" equals the name in KindHosts
// and the key count_host() looks up. A request without a Host header gives an empty name, which
// matches no vendor.
std::string request_host(const FixtureRequest& request) {
  std::string host = request.header("Host").value_or("");
  if (host.ends_with(":443")) host.resize(host.size() - 4);
  return host;
}

// A small real jar that names its address.
std::string library_jar(std::string_view url) {
  // The file name without its last extension: an address ending in "/fabric-loader-0.16.14.jar"
  // gives "fabric-loader-0.16.14". The whole address goes into the class entry, so jars of two
  // addresses differ even when their file names agree.
  std::string stem(url.substr(url.rfind('/') + 1));
  stem = stem.substr(0, stem.rfind('.'));
  return zip_bytes(
      {file_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n"),
       file_entry(fmt::format("{}/Loader.class", stem), fmt::format("{}\n{}", url, make_body(700)))});
}

// The libraries a profile names, by full address.
std::vector<std::string> library_urls(const KindHosts& kind, const nlohmann::json& profile) {
  std::vector<std::string> urls;
  // A profile without a library array names nothing, and entries without a text name are passed
  // over below, so a test may store a malformed profile without an exception from here.
  if (!profile.contains("libraries") || !profile["libraries"].is_array()) return urls;
  for (const auto& library : profile["libraries"]) {
    if (!library.is_object() || !library.contains("name") || !library["name"].is_string()) continue;
    // The vendor's own repository is the default and a library's "url" replaces it. That text is
    // joined to the path as it stands, so it has to end with a slash.
    std::string base(kind.maven_base);
    if (library.contains("url") && library["url"].is_string()) base = library["url"];
    urls.push_back(base + maven_path(library["name"].get<std::string>()));
  }
  return urls;
}

}  // namespace

const std::vector<std::string>& LoaderMetaServer::host_names() {
  static const std::vector<std::string> kHosts{"meta.fabricmc.net", "maven.fabricmc.net", "meta.quiltmc.org",
                                               "maven.quiltmc.org"};
  return kHosts;
}

std::string LoaderMetaServer::list_url(std::string_view kind, std::string_view game_id) {
  const KindHosts& hosts = hosts_of(kind);
  return fmt::format("https://{}{}/versions/loader/{}", hosts.meta_host, hosts.meta_path, game_id);
}

std::string LoaderMetaServer::profile_url(std::string_view kind, std::string_view game_id,
                                          std::string_view version) {
  return fmt::format("{}/{}/profile/json", list_url(kind, game_id), version);
}

// Both templates are read before the body runs because set_list() calls made_profile(), which
// needs them. The lists are complete before the server starts, so no request can meet a
// half-filled map.
LoaderMetaServer::LoaderMetaServer(std::vector<std::string> game_ids)
    : fabric_template_(read_fixture("fabric/fabric-loader-0.14.21-1.20.1.json")),
      quilt_libraries_(read_fixture("quilt/loader-installer-json-0.26.2.json")["libraries"]["common"]) {
  for (const auto& game_id : game_ids) {
    for (const KindHosts* kind : {&kFabric, &kQuilt})
      set_list(kind->kind, game_id, per_game_list(*kind, game_id));
  }
  server_ = std::make_unique<FixtureServer>(FixtureServer::Options{.host_names = host_names()});
  server_->fallback([this](const FixtureRequest& request) { return answer(request); });
  scope_ = std::make_unique<HttpTestScope>();
  // All four names lead to one port; answer() tells the vendors apart by the Host header alone.
  for (const auto& host : host_names()) scope_->route(host + ":443", server_->port());
}

// The routes go first, so that no vendor name still leads to the port of a stopped server. The
// server goes next, while the maps its fallback reads through `this` still exist.
LoaderMetaServer::~LoaderMetaServer() {
  scope_.reset();
  server_.reset();
}

// Makes a profile from a copy of the Fabric template. It reads only constant members, so it needs
// no lock and may be called with or without one. It does not ask whether the version is listed;
// meta_body() does that before serving the result.
nlohmann::json LoaderMetaServer::made_profile(std::string_view kind, std::string_view game_id,
                                              std::string_view version) const {
  nlohmann::json profile = fabric_template_;
  profile["inheritsFrom"] = game_id;
  // For example "fabric-loader-0.16.14-1.20.1".
  profile["id"] = fmt::format("{}-loader-{}-{}", kind, version, game_id);
  nlohmann::json libraries = nlohmann::json::array();
  if (kind == "fabric") {
    for (auto library : profile["libraries"]) {
      const std::string name = library["name"];
      // Only the intermediary and the loader follow the asked versions; the template's other
      // libraries keep the versions of the fixture.
      if (name.starts_with("net.fabricmc:intermediary:"))
        library["name"] = fmt::format("net.fabricmc:intermediary:{}", game_id);
      if (name.starts_with("net.fabricmc:fabric-loader:"))
        library["name"] = fmt::format("net.fabricmc:fabric-loader:{}", version);
      libraries.push_back(std::move(library));
    }
  } else {
    // Quilt keeps the template's remaining fields and replaces the main class, the arguments and
    // the whole library list.
    profile["mainClass"] = "org.quiltmc.loader.impl.launch.knot.KnotClient";
    profile["arguments"] = {{"game", nlohmann::json::array()}};
    for (const auto& library : quilt_libraries_) libraries.push_back(library);
    // The two mappings name different repositories, so a single Quilt profile sends a client to
    // both vendors' maven hosts.
    libraries.push_back(
        {{"name", fmt::format("org.quiltmc:hashed:{}", game_id)}, {"url", kQuilt.maven_base}});
    libraries.push_back(
        {{"name", fmt::format("net.fabricmc:intermediary:{}", game_id)}, {"url", kFabric.maven_base}});
    libraries.push_back({{"name", fmt::format("org.quiltmc:quilt-loader:{}", version)}});
  }
  profile["libraries"] = std::move(libraries);
  return profile;
}

// Returns a copy, usable after the lock is gone. An unknown game gives JSON null, which
// meta_body() turns into "no such document"; an empty array is a list that exists.
nlohmann::json LoaderMetaServer::list(std::string_view kind, std::string_view game_id) const {
  std::lock_guard lock(mutex_);
  auto it = lists_.find(key_of(kind, game_id));
  return it == lists_.end() ? nlohmann::json() : it->second;
}

void LoaderMetaServer::set_list(std::string_view kind, std::string_view game_id, nlohmann::json list) {
  // The addresses are gathered before the lock is taken, since making a profile for each listed
  // version is the slow part.
  std::set<std::string, std::less<>> named;
  if (list.is_array()) {
    for (const auto& entry : list) {
      // An entry without a loader object or version gives null and is skipped. It adds no
      // libraries, but the list is still stored and served exactly as given.
      const nlohmann::json& version =
          entry.is_object() && entry.contains("loader") && entry["loader"].is_object()
              ? entry["loader"].value("version", nlohmann::json())
              : nlohmann::json();
      if (!version.is_string()) continue;
      for (auto& url :
           library_urls(hosts_of(kind), made_profile(kind, game_id, version.get<std::string>()))) {
        named.insert(std::move(url));
      }
    }
  }
  std::lock_guard lock(mutex_);
  lists_[key_of(kind, game_id)] = std::move(list);
  // Addresses are only ever added: libraries of a replaced list stay available.
  libraries_.merge(named);
}

// A profile set by a test wins over a made one. Unlike the meta host, this also makes a profile
// for a version that no list names.
nlohmann::json LoaderMetaServer::profile(std::string_view kind, std::string_view game_id,
                                         std::string_view version) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = profiles_.find(key_of(kind, game_id, version)); it != profiles_.end()) return it->second;
  }
  return made_profile(kind, game_id, version);
}

void LoaderMetaServer::set_profile(std::string_view kind, std::string_view game_id, std::string_view version,
                                   nlohmann::json profile) {
  // Read before the profile is moved into the map, which would leave nothing to read.
  auto named = library_urls(hosts_of(kind), profile);
  std::lock_guard lock(mutex_);
  profiles_[key_of(kind, game_id, version)] = std::move(profile);
  libraries_.insert(named.begin(), named.end());
}

std::string LoaderMetaServer::library_bytes(std::string_view url) const {
  // Made once: a jar's entries carry the time they were made.
  std::lock_guard lock(mutex_);
  // The jar and its ".sha1" answer both come from this cache, so the checksum always fits the
  // bytes. An address that no profile names gets a jar here too; the check for that is in
  // answer().
  auto it = jars_.find(url);
  if (it == jars_.end()) it = jars_.emplace(std::string(url), library_jar(url)).first;
  return it->second;
}

// The list or profile at a meta path after the API prefix; nothing when the
// vendor has no such document.
std::optional<std::string> LoaderMetaServer::meta_body(std::string_view kind, std::string_view rest) const {
  constexpr std::string_view kPrefix = "/versions/loader/";
  if (!rest.starts_with(kPrefix)) return std::nullopt;
  rest.remove_prefix(kPrefix.size());
  // With no slash left, find() gives npos and the whole rest is the game id, which is the request
  // for the list itself.
  const std::string game_id(rest.substr(0, rest.find('/')));
  const nlohmann::json listed = list(kind, game_id);
  // The list decides whether a game exists: without one, a profile set for that game is not served
  // either.
  if (listed.is_null()) return std::nullopt;
  if (rest.find('/') == std::string_view::npos) return listed.dump();

  // From "1.20.1/0.16.14/profile/json" this drops "1.20.1" and its slash; cutting the 13
  // characters of "/profile/json" then leaves the version "0.16.14".
  rest.remove_prefix(game_id.size() + 1);
  constexpr std::string_view kProfile = "/profile/json";
  if (!rest.ends_with(kProfile)) return std::nullopt;
  const std::string version(rest.substr(0, rest.size() - kProfile.size()));
  {
    // Looked up before the list is searched, so a test can serve a profile for a version the list
    // does not name.
    std::lock_guard lock(mutex_);
    if (auto it = profiles_.find(key_of(kind, game_id, version)); it != profiles_.end())
      return it->second.dump();
  }
  for (const auto& entry : listed) {
    if (entry["loader"]["version"] == version) return made_profile(kind, game_id, version).dump();
  }
  return std::nullopt;
}

Reply LoaderMetaServer::answer(const FixtureRequest& request) {
  const std::string host = request_host(request);
  const std::string url = fmt::format("https://{}{}", host, request.path);
  {
    // Counted before anything is decided, so requests answered by a forced status or a 404 count
    // as well. The block ends before meta_body() and library_bytes(), which take the same mutex.
    std::lock_guard lock(mutex_);
    ++counts_[url];
    ++host_counts_[host];
    if (auto it = statuses_.find(url); it != statuses_.end()) return Reply::text(it->second, "");
  }
  for (const KindHosts* kind : {&kFabric, &kQuilt}) {
    // A meta host asked for a path outside its API prefix falls through to the library check.
    if (host == kind->meta_host && request.path.starts_with(kind->meta_path)) {
      auto body = meta_body(kind->kind, std::string_view(request.path).substr(kind->meta_path.size()));
      // The vendors answer an unknown loader version with a client error.
      return body ? Reply::json(std::move(*body)) : Reply::text(404, "not found");
    }
  }
  // A maven host serves the libraries the lists' and the tests' profiles name.
  const bool sha1 = url.ends_with(".sha1");
  // Takes off the five characters of ".sha1", so a checksum is served exactly when its jar is.
  const std::string library = sha1 ? url.substr(0, url.size() - 5) : url;
  bool named = false;
  {
    std::lock_guard lock(mutex_);
    named = libraries_.contains(library);
  }
  if (!named) return Reply::text(404, "not found");
  const std::string jar = library_bytes(library);
  return Reply::text(200, sha1 ? sha1_of(jar) : jar);
}

void LoaderMetaServer::set_status(std::string_view url, int status) {
  std::lock_guard lock(mutex_);
  if (status == 0) {
    statuses_.erase(std::string(url));
  } else {
    statuses_[std::string(url)] = status;
  }
}

size_t LoaderMetaServer::count(std::string_view url) const {
  std::lock_guard lock(mutex_);
  auto it = counts_.find(url);
  return it == counts_.end() ? 0 : it->second;
}

size_t LoaderMetaServer::count_host(std::string_view host) const {
  std::lock_guard lock(mutex_);
  auto it = host_counts_.find(host);
  return it == host_counts_.end() ? 0 : it->second;
}

// Each request adds one to exactly one host, so the sum over the hosts is the number of requests.
size_t LoaderMetaServer::count_all() const {
  std::lock_guard lock(mutex_);
  size_t all = 0;
  for (const auto& [host, n] : host_counts_) all += n;
  return all;
}

size_t LoaderMetaServer::count_suffix(std::string_view suffix) const {
  std::lock_guard lock(mutex_);
  size_t all = 0;
  for (const auto& [url, n] : counts_) {
    if (url.ends_with(suffix)) all += n;
  }
  return all;
}

}  // namespace zelvik::test
