// Downloads N files of one size from a loopback HTTPS server that adds a
// latency to every request, through the transfer engine at a given
// concurrency, and prints files/s and MB/s.
//
//   bench_download [--files N] [--size BYTES] [--latency MS] [--concurrency C]
//       server and engine in this one process
//   bench_download --serve DIR [--files N] [--size BYTES] [--latency MS]
//                  [--concurrency C]
//       only the server: writes DIR/urls.txt
//       (one URL per line, on https://127.0.0.1:PORT, which the certificate
//       names), DIR/ca.pem and DIR/size, then serves until its standard input
//       closes
//   bench_download --from DIR [--concurrency C]
//       only the engine, against a server started with --serve DIR (the size
//       of the files is read from DIR/size)
//
// A fair comparison with aria2c: both clients against one server process with
// one TLS set-up, each run into a fresh folder, for example
//
//   B=build/bench/bench_download; D=$(mktemp -d)
//   sleep infinity | $B --serve $D --files 256 --size 1048576 --latency 20 &
//   while [ ! -s $D/urls.txt ]; do sleep 0.1; done
//   $B --from $D --concurrency 64
//   rm -rf $D/out
//   /usr/bin/time -f '%e s' aria2c -q -j64 --ca-certificate=$D/ca.pem
//       --allow-overwrite=true --auto-file-renaming=false -d $D/out -i $D/urls.txt
//       (one command line)
//   kill %1
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/download/download.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"

using namespace zelvik;
namespace fs = std::filesystem;

namespace {

struct Settings {
  size_t files = 256;
  size_t size = 1024 * 1024;
  int latency_ms = 20;
  size_t concurrency = 64;
  std::string serve_dir;
  std::string from_dir;
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--files")
      s.files = std::stoull(value);
    else if (name == "--size")
      s.size = std::stoull(value);
    else if (name == "--latency")
      s.latency_ms = std::stoi(value);
    else if (name == "--concurrency")
      s.concurrency = std::stoull(value);
    else if (name == "--serve")
      s.serve_dir = value;
    else if (name == "--from")
      s.from_dir = value;
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return s;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::unique_ptr<test::FixtureServer> start_server(const Settings& s) {
  const auto shared = std::make_shared<const std::string>(test::make_body(s.size));
  auto server = std::make_unique<test::FixtureServer>(
      test::FixtureServer::Options{.ca = nullptr, .host_names = {}, .requests_per_connection = 1000});
  auto latency = std::chrono::milliseconds(s.latency_ms);
  for (size_t i = 0; i < s.files; ++i) {
    server->route("/f" + std::to_string(i), [shared, latency](const test::FixtureRequest&) {
      std::this_thread::sleep_for(latency);
      return test::Reply{.shared_body = shared, .piece_size = 256 * 1024};
    });
  }
  return server;
}

int serve(const Settings& s) {
  auto server = start_server(s);
  fs::path dir(s.serve_dir);
  fs::create_directories(dir);
  std::ofstream(dir / "ca.pem") << test::test_ca().pem() << std::flush;
  std::ofstream(dir / "size") << s.size << std::flush;
  {
    // Written last and renamed into place: its presence means ready.
    std::ofstream urls(dir / "urls.txt.new");
    for (size_t i = 0; i < s.files; ++i) urls << server->url("/f" + std::to_string(i)) << "\n";
  }
  fs::rename(dir / "urls.txt.new", dir / "urls.txt");
  std::cout << "serving " << s.files << " files of " << s.size << " bytes at " << server->url("/")
            << ", latency " << s.latency_ms << " ms; close stdin to stop" << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

int fetch(const Settings& s, const std::vector<std::string>& urls, size_t size) {
  const std::string body = test::make_body(size);
  const Checksum checksum = test::sha1_checksum(body);
  test::TempDir dir;
  std::vector<Download> downloads;
  for (size_t i = 0; i < urls.size(); ++i) {
    downloads.push_back({.url = urls[i],
                         .target = dir / ("f" + std::to_string(i)),
                         .checksum = checksum,
                         .size = size,
                         .keep_good_file = false});
  }
  auto started = std::chrono::steady_clock::now();
  auto results = download_all(std::move(downloads), {.concurrency = s.concurrency});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  size_t failed = 0;
  for (const auto& result : results) {
    if (!result) {
      if (failed++ == 0) std::cerr << "failed: " << result.error().text() << "\n";
    }
  }
  double megabytes = static_cast<double>(urls.size()) * static_cast<double>(size) / 1e6;
  std::printf("%zu files of %zu bytes, concurrency %zu: %.3f s, %.1f files/s, %.1f MB/s%s\n", urls.size(),
              size, s.concurrency, seconds, static_cast<double>(urls.size()) / seconds, megabytes / seconds,
              failed ? " (with failures)" : "");
  return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s = parse(argc, argv);
  if (!s.serve_dir.empty()) return serve(s);

  if (!s.from_dir.empty()) {
    fs::path dir(s.from_dir);
    std::vector<std::string> urls;
    std::istringstream lines(read_all(dir / "urls.txt"));
    for (std::string line; std::getline(lines, line);) {
      if (!line.empty()) urls.push_back(line);
    }
    set_http_test_settings({.routes = {}, .extra_ca_pem = read_all(dir / "ca.pem")});
    return fetch(s, urls, std::stoull(read_all(dir / "size")));
  }

  auto server = start_server(s);
  test::HttpTestScope scope;
  std::vector<std::string> urls;
  for (size_t i = 0; i < s.files; ++i) urls.push_back(server->url("/f" + std::to_string(i)));
  std::printf("latency %d ms, server in this process\n", s.latency_ms);
  return fetch(s, urls, s.size);
}
