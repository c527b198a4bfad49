// Downloads N files of one size from a loopback HTTPS server that adds a
// latency to every request, through the transfer engine at a given
// concurrency, and prints files/s and MB/s.
//
//   bench_download [--files N] [--size BYTES] [--latency MS] [--concurrency C]
//   bench_download --serve DIR [same options]
//
// With --serve it only runs the server: it writes DIR/urls.txt (one URL per
// line) and DIR/ca.pem, and serves until its standard input closes, so that
// another client (aria2c) can fetch the same set.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "support/download_helpers.hpp"
#include "engine/core/download.hpp"
#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

using namespace zelvik;

namespace {

struct Settings {
  size_t files = 256;
  size_t size = 1024 * 1024;
  int latency_ms = 20;
  size_t concurrency = 64;
  std::string serve_dir;
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--files") s.files = std::stoull(value);
    else if (name == "--size") s.size = std::stoull(value);
    else if (name == "--latency") s.latency_ms = std::stoi(value);
    else if (name == "--concurrency") s.concurrency = std::stoull(value);
    else if (name == "--serve") s.serve_dir = value;
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s = parse(argc, argv);
  const auto shared = std::make_shared<const std::string>(test::make_body(s.size));
  const std::string& body = *shared;
  const Checksum checksum = test::sha1_checksum(body);

  test::FixtureServer server({.ca = nullptr, .host_names = {}, .threads = std::max<size_t>(s.concurrency * 2, 16),
                              .requests_per_connection = 1000});
  auto latency = std::chrono::milliseconds(s.latency_ms);
  for (size_t i = 0; i < s.files; ++i) {
    server.route("/f" + std::to_string(i), [shared, latency](const test::FixtureRequest&) {
      std::this_thread::sleep_for(latency);
      return test::Reply{.shared_body = shared, .piece_size = 256 * 1024};
    });
  }

  if (!s.serve_dir.empty()) {
    std::filesystem::create_directories(s.serve_dir);
    {
      std::ofstream urls(std::filesystem::path(s.serve_dir) / "urls.txt");
      for (size_t i = 0; i < s.files; ++i) urls << server.url("/f" + std::to_string(i)) << "\n";
    }
    std::ofstream(std::filesystem::path(s.serve_dir) / "ca.pem") << test::test_ca().pem() << std::flush;
    std::cout << "serving " << s.files << " files at " << server.url("/") << "; close stdin to stop"
              << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
  }

  test::HttpTestScope scope;
  test::TempDir dir;
  std::vector<Download> downloads;
  for (size_t i = 0; i < s.files; ++i) {
    downloads.push_back({.url = server.url("/f" + std::to_string(i)),
                         .target = dir / ("f" + std::to_string(i)),
                         .checksum = checksum,
                         .size = body.size(),
                         .keep_good_file = false});
  }
  auto started = std::chrono::steady_clock::now();
  auto results = download_all(std::move(downloads), {.concurrency = s.concurrency});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  size_t failed = 0;
  for (const Status& result : results) {
    if (!result) {
      if (failed++ == 0) std::cerr << "failed: " << result.error() << "\n";
    }
  }
  double megabytes = static_cast<double>(s.files) * static_cast<double>(s.size) / 1e6;
  std::printf("%zu files of %zu bytes, latency %d ms, concurrency %zu: %.3f s, %.1f files/s, %.1f MB/s%s\n",
              s.files, s.size, s.latency_ms, s.concurrency, seconds, static_cast<double>(s.files) / seconds,
              megabytes / seconds, failed ? " (with failures)" : "");
  return failed ? 1 : 0;
}
