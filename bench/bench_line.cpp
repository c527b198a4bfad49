// The two sides of the line bench (bench/line_bench, which joins them by an
// emulated line): a set written out as a site for a static web server, and the
// engine fetching it, timed. Two sets: the vendor mirror's 1.20.1-shaped set
// with the engine's cold installation, and a server build's mods with the
// engine's mod sync.
//
//   bench_line --write DIR [--assets N] [--asset-bytes BYTES]
//       DIR/www/<host>/<path> for every file a cold installation fetches,
//       DIR/ca.pem and the server's DIR/server.pem, DIR/server.key (for the
//       vendor's host names), DIR/hosts (the names, one a line), DIR/files.txt
//       ("<url> <file under the game folder>" a line) and DIR/bytes
//   bench_line --install DIR
//       install_version as a launch runs it, against whatever the vendor's
//       host names lead to, trusting DIR/ca.pem; prints the seconds of
//       install_version alone ("seconds S") and leaves the game folder under
//       TMPDIR; fails when the installation fails or leaves an asset object
//       out, saying how many of DIR/files.txt's files are missing
//   bench_line --write-mods DIR [--mods N]
//       the same for a fresh build of N mods (40: 2–8 MB each, about 200 MB)
//       on the account server's host, its description as DIR/build.json
//       (files.txt: "<url> mods/<file>")
//   bench_line --sync DIR
//       sync_mods of DIR/build.json as a launch runs it, against whatever the
//       account server's host leads to, trusting DIR/ca.pem; prints the
//       seconds of sync_mods alone ("seconds S"), and fails when a mod in the
//       folder is missing or differs; leaves the data folder under TMPDIR
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "bench_mod_set.hpp"
#include "trace_events.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/net/endpoints.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/game/install/assets.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/java/java_discovery.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/test_ca.hpp"
#include "support/services/vendor_mirror.hpp"

using namespace zelvik;
namespace fs = std::filesystem;

namespace {

struct Settings {
  std::string write_dir;
  std::string install_dir;
  std::string write_mods_dir;
  std::string sync_dir;
  size_t mods = 40;
  size_t assets = 3900;
  uint64_t asset_bytes = 628'000'000;
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--write")
      s.write_dir = value;
    else if (name == "--install")
      s.install_dir = value;
    else if (name == "--write-mods")
      s.write_mods_dir = value;
    else if (name == "--sync")
      s.sync_dir = value;
    else if (name == "--mods")
      s.mods = std::stoull(value);
    else if (name == "--assets")
      s.assets = std::stoull(value);
    else if (name == "--asset-bytes")
      s.asset_bytes = std::stoull(value);
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return s;
}

// "https://host/a/b" → {"host", "/a/b"}.
std::pair<std::string, std::string> host_and_path(const std::string& url) {
  const size_t start = url.find("://") + 3;
  const size_t slash = url.find('/', start);
  return {url.substr(start, slash - start), url.substr(slash)};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

struct SiteBytes {
  uint64_t served = 0;
  uint64_t fetched = 0;
};

// The site in DIR: every served address's body under DIR/www/<host>/<path>,
// the fetched ones in DIR/files.txt with their bytes in DIR/bytes, the host
// names in DIR/hosts, the test CA and the server's certificate for them.
SiteBytes write_site(const fs::path& dir, const std::vector<std::string>& served,
                     const std::vector<std::pair<std::string, std::string>>& fetched,
                     const std::vector<std::string>& host_names,
                     const std::function<const std::string&(const std::string&)>& body_of) {
  SiteBytes bytes;
  for (const auto& url : served) {
    const auto [host, path] = host_and_path(url);
    const fs::path target = dir / "www" / host / path.substr(1);
    if (fs::exists(target)) continue;
    const std::string& body = body_of(url);
    bytes.served += body.size();
    write_bytes(target, body);
  }
  std::ofstream files(dir / "files.txt");
  for (const auto& [url, relative] : fetched) {
    files << url << ' ' << relative << '\n';
    bytes.fetched += body_of(url).size();
  }
  std::ofstream(dir / "bytes") << bytes.fetched << '\n';
  std::ofstream hosts(dir / "hosts");
  for (const auto& host : host_names) hosts << host << '\n';
  const auto issued = test::test_ca().issue(host_names);
  std::ofstream(dir / "ca.pem") << test::test_ca().pem();
  std::ofstream(dir / "server.pem") << issued.cert_pem;
  std::ofstream(dir / "server.key") << issued.key_pem;
  return bytes;
}

int write_install_site(const Settings& s) {
  test::VendorMirror mirror(
      "1.20.1", {.synthetic_assets = s.assets, .synthetic_asset_bytes = s.asset_bytes, .real_sizes = true});
  const std::string index_url = mirror.description()["assetIndex"]["url"];
  // What a cold installation fetches, with where it lands in the game folder.
  std::vector<std::pair<std::string, std::string>> fetched = {
      {test::VendorMirror::manifest_url(), "version_manifest_v2.json"},
      {mirror.description_url(), "versions/1.20.1/1.20.1.json"},
      {index_url, "assets/indexes/5.json"},
      {mirror.description()["downloads"]["client"]["url"], "versions/1.20.1/1.20.1.jar"}};
  const auto selection = select_libraries(mirror.description(), "libraries", kLinuxPlatform);
  for (const auto& library : selection->libraries)
    fetched.emplace_back(library.url, "libraries/" + library.path);
  const auto objects = read_asset_objects(mirror.asset_index());
  for (const auto& object : objects) {
    const std::string h2 = object.hash.substr(0, 2);
    fetched.emplace_back(asset_object_url(h2, object.hash), "assets/objects/" + h2 + "/" + object.hash);
  }
  // Everything the mirror serves is on the site, listed or not (natives,
  // the log configuration).
  std::vector<std::string> served = {test::VendorMirror::manifest_url(), mirror.description_url(), index_url};
  for (const auto& file : mirror.files()) served.push_back(file.url);
  const SiteBytes bytes =
      write_site(fs::path(s.write_dir), served, fetched, test::VendorMirror::host_names(),
                 [&](const std::string& url) -> const std::string& { return mirror.body(url); });
  std::printf("%zu files, %.1f MB served; %zu files, %.1f MB fetched by a cold installation\n", served.size(),
              static_cast<double>(bytes.served) / 1e6, fetched.size(),
              static_cast<double>(bytes.fetched) / 1e6);
  return 0;
}

int write_mods_site(const Settings& s) {
  const bench::BenchModSet set = bench::make_mod_set(s.mods);
  const fs::path dir(s.write_mods_dir);
  std::map<std::string, const std::string*> bodies;
  std::vector<std::string> served;
  std::vector<std::pair<std::string, std::string>> fetched;
  for (const auto& mod : set.mods) {
    const std::string url = mod_download_url(kAccountBaseUrl, mod.file);
    bodies[url] = mod.body.get();
    served.push_back(url);
    fetched.emplace_back(url, "mods/" + mod.file);
  }
  const std::string host = host_and_path(std::string(kAccountBaseUrl) + "/").first;
  const SiteBytes bytes =
      write_site(dir, served, fetched, {host},
                 [&](const std::string& url) -> const std::string& { return *bodies.at(url); });
  std::ofstream build(dir / "build.json");
  build << set.build.dump(2) << '\n';
  if (!build.flush()) throw std::runtime_error("cannot write " + (dir / "build.json").string());
  std::printf("%zu mods, %.1f MB on %s\n", set.mods.size(), static_cast<double>(bytes.fetched) / 1e6,
              host.c_str());
  return 0;
}

// Prints the seconds and ends at once: the data folder stays where TMPDIR
// points (the line bench removes its run's folder after the timing), as its
// removal is no part of the work timed.
[[noreturn]] void timed_and_left(double seconds) {
  std::printf("seconds %.3f\n", seconds);
  std::fflush(nullptr);
  std::_Exit(0);
}

// How many of the set's files (DIR/files.txt) are not in the game folder, of
// how many: a failed installation says how much of the set it left out.
std::pair<size_t, size_t> missing_of_set(const fs::path& dir) {
  std::ifstream files(dir / "files.txt");
  std::string url;
  std::string relative;
  size_t missing = 0;
  size_t all = 0;
  while (files >> url >> relative) {
    ++all;
    if (!fs::is_regular_file(game_dir() / utf8_path(relative))) ++missing;
  }
  return {missing, all};
}

int install(const Settings& s) {
  const fs::path dir(s.install_dir);
  set_http_test_settings({.routes = {}, .extra_ca_pem = test::read_file(dir / "ca.pem")});
  test::IsolatedHome home;
  (void)discover_java_installs();
  bench::TraceEvents events;
  InstallVersionSeams seams = InstallVersionSeams::real();
  seams.platform = kLinuxPlatform;
  const auto started = std::chrono::steady_clock::now();
  events.start();
  auto installed = install_version(events, "1.20.1", "vanilla", std::nullopt, seams);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const bool marked = fs::exists(game_dir() / "assets/indexes/5.done");
  if (!installed || !marked) {
    const auto [missing, all] = missing_of_set(dir);
    if (!installed)
      std::fprintf(stderr, "install failed after %.1f s: %s\n", seconds, std::string(installed.error()).c_str());
    else
      std::fprintf(stderr, "install ended after %.1f s without its assets' done marker\n", seconds);
    std::fprintf(stderr, "%zu of the set's %zu files missing\n", missing, all);
    return 1;
  }
  timed_and_left(seconds);
}

int sync(const Settings& s) {
  const fs::path dir(s.sync_dir);
  const auto build = nlohmann::json::parse(test::read_file(dir / "build.json"));
  set_http_test_settings({.routes = {}, .extra_ca_pem = test::read_file(dir / "ca.pem")});
  test::IsolatedHome home;
  bench::TraceEvents events;
  const auto started = std::chrono::steady_clock::now();
  events.start();
  const auto synced = sync_mods(events, build, kAccountBaseUrl);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!synced) {
    std::fprintf(stderr, "mod sync failed: %s\n", std::string(synced.error()).c_str());
    return 1;
  }
  // The sync's word is not taken for it: every mod is read back.
  for (const auto& mod : build["mods"]) {
    const fs::path file = server_mods_dir() / utf8_path(mod["file"].get<std::string>());
    if (!fs::is_regular_file(file)) {
      std::fprintf(stderr, "mod %s missing after the sync\n", lossy_path_utf8(file).c_str());
      return 1;
    }
    const std::string bytes = test::read_file(file);
    if (bytes.size() != mod["size"].get<uint64_t>() ||
        test::sha512_of(bytes) != mod["sha512"].get<std::string>()) {
      std::fprintf(stderr, "mod %s differs from the build after the sync\n", lossy_path_utf8(file).c_str());
      return 1;
    }
  }
  timed_and_left(seconds);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s = parse(argc, argv);
  try {
    if (!s.write_dir.empty()) return write_install_site(s);
    if (!s.install_dir.empty()) return install(s);
    if (!s.write_mods_dir.empty()) return write_mods_site(s);
    if (!s.sync_dir.empty()) return sync(s);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_line: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: bench_line --write DIR [--assets N] [--asset-bytes BYTES] | --install DIR |\n"
               "                  --write-mods DIR [--mods N] | --sync DIR\n");
  return 2;
}
