// The two sides of the line bench (bench/line_bench, which joins them by an
// emulated line): the vendor mirror's 1.20.1-shaped set written out as a site
// for a static web server, and the engine's cold installation of it, timed.
//
//   bench_line --write DIR [--assets N] [--asset-bytes BYTES]
//       DIR/www/<host>/<path> for every file a cold installation fetches,
//       DIR/ca.pem and the server's DIR/server.pem, DIR/server.key (for the
//       vendor's host names), DIR/hosts (the names, one a line), DIR/files.txt
//       ("<url> <file under the game folder>" a line) and DIR/bytes
//   bench_line --install DIR
//       install_version as a launch runs it, against whatever the vendor's
//       host names lead to, trusting DIR/ca.pem; prints the seconds of
//       install_version alone ("install seconds S") and leaves the game folder
//       under TMPDIR
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "engine/core/fs/folders.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/game/install/assets.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/java/java_discovery.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "support/temp_dir.hpp"
#include "support/test_ca.hpp"
#include "support/vendor_mirror.hpp"

using namespace zelvik;
namespace fs = std::filesystem;

namespace {

// The installation's progress, timed from its start, on standard error when
// ZELVIK_BENCH_TRACE is set (the line bench keeps it beside each run's figures).
class ProgressSink : public EventSink {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (!trace_) return;
    const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::fprintf(stderr, "%8.3f %.*s %s\n", at, static_cast<int>(event.size()), event.data(),
                 payload.c_str());
  }
  void start() { started_ = std::chrono::steady_clock::now(); }

 private:
  bool trace_ = std::getenv("ZELVIK_BENCH_TRACE") != nullptr;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

struct Settings {
  std::string write_dir;
  std::string install_dir;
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

int write_site(const Settings& s) {
  test::VendorMirror mirror(
      "1.20.1", {.synthetic_assets = s.assets, .synthetic_asset_bytes = s.asset_bytes, .real_sizes = true});
  const fs::path dir(s.write_dir);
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
  uint64_t served_bytes = 0;
  for (const auto& url : served) {
    const auto [host, path] = host_and_path(url);
    const fs::path target = dir / "www" / host / path.substr(1);
    if (fs::exists(target)) continue;
    const std::string& body = mirror.body(url);
    served_bytes += body.size();
    write_bytes(target, body);
  }
  uint64_t bytes = 0;
  std::ofstream files(dir / "files.txt");
  for (const auto& [url, relative] : fetched) {
    files << url << ' ' << relative << '\n';
    bytes += mirror.body(url).size();
  }
  std::ofstream(dir / "bytes") << bytes << '\n';
  std::ofstream hosts(dir / "hosts");
  for (const auto& host : test::VendorMirror::host_names()) hosts << host << '\n';
  const auto issued = test::test_ca().issue(test::VendorMirror::host_names());
  std::ofstream(dir / "ca.pem") << test::test_ca().pem();
  std::ofstream(dir / "server.pem") << issued.cert_pem;
  std::ofstream(dir / "server.key") << issued.key_pem;
  std::printf("%zu files, %.1f MB served; %zu files, %.1f MB fetched by a cold installation\n", served.size(),
              static_cast<double>(served_bytes) / 1e6, fetched.size(), static_cast<double>(bytes) / 1e6);
  return 0;
}

int install(const Settings& s) {
  const fs::path dir(s.install_dir);
  set_http_test_settings({.routes = {}, .extra_ca_pem = test::read_file(dir / "ca.pem")});
  test::IsolatedHome home;
  (void)discover_java_installs();
  ProgressSink events;
  InstallVersionSeams seams = InstallVersionSeams::real();
  seams.platform = kLinuxPlatform;
  const auto started = std::chrono::steady_clock::now();
  events.start();
  auto installed = install_version(events, "1.20.1", "vanilla", std::nullopt, seams);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (!installed) {
    std::fprintf(stderr, "install failed: %s\n", std::string(installed.error()).c_str());
    return 1;
  }
  if (!fs::exists(game_dir() / "assets/indexes/5.done")) {
    std::fprintf(stderr, "an asset object failed\n");
    return 1;
  }
  std::printf("install seconds %.3f\n", seconds);
  // The game folder stays where TMPDIR points (the line bench removes its
  // run's folder after the timing): its removal is no part of the installation.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s = parse(argc, argv);
  try {
    if (!s.write_dir.empty()) return write_site(s);
    if (!s.install_dir.empty()) return install(s);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_line: %s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: bench_line --write DIR [--assets N] [--asset-bytes BYTES] | --install DIR\n");
  return 2;
}
