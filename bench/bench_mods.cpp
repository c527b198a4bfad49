// The mod sync of a fresh 40-mod build (2–8 MB each, 20 ms added to every
// request) from a loopback HTTPS server standing in for the account server:
// once as the launcher runs it (several mods at once) and once one download
// after another; then the same files fetched by `curl --parallel` and by plain
// `curl` (one after another) from the same server. Prints the times side by
// side with the ratios, twice: with loopback's unlimited bandwidth (where the
// work is bound by the CPU's TLS and SHA-512, for the engine and curl alike)
// and with every connection paced to --rate MB/s, as a real link paces it.
//
//   bench_mods [--mods N] [--latency MS] [--rate MB_PER_S]
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_mod_set.hpp"
#include "bench_timing.hpp"
#include "trace_events.hpp"
#include "engine/online/modpack/mod_sync.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"

using namespace zelvik;
namespace fs = std::filesystem;
using bench::run_tool;
using bench::seconds_of;

namespace {

struct Settings {
  size_t mods = 40;
  int latency_ms = 20;
  uint64_t rate_mb = 25;
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--mods")
      s.mods = std::stoull(value);
    else if (name == "--latency")
      s.latency_ms = std::stoi(value);
    else if (name == "--rate")
      s.rate_mb = std::stoull(value);
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return s;
}

// One comparison with every reply paced to `bytes_per_second` (0: unpaced).
void compare(const Settings& s, uint64_t bytes_per_second) {
  test::IsolatedHome home;
  test::FixtureServer server({.ca = nullptr, .host_names = {}, .requests_per_connection = 100000});
  test::HttpTestScope scope;
  const auto latency = std::chrono::milliseconds(s.latency_ms);

  const bench::BenchModSet set = bench::make_mod_set(s.mods);
  const uint64_t total_bytes = set.bytes;
  test::TempDir dir;
  std::ofstream curl_config(dir / "curl.cfg");
  for (const auto& mod : set.mods) {
    server.route(mod.path(), [body = mod.body, latency, bytes_per_second](const test::FixtureRequest&) {
      std::this_thread::sleep_for(latency);
      return test::Reply{.shared_body = body, .piece_size = 256 * 1024, .bytes_per_second = bytes_per_second};
    });
    curl_config << "url = \"" << server.url(mod.path()) << "\"\noutput = \"" << mod.file << "\"\n";
  }
  curl_config.close();
  std::ofstream(dir / "ca.pem") << test::test_ca().pem() << std::flush;
  const nlohmann::json& build = set.build;

  bench::TraceEvents events;
  auto sync = [&](size_t concurrency) {
    fs::remove_all(server_mods_dir());
    return seconds_of([&] {
      if (auto synced = sync_mods(events, build, server.url(""), {concurrency}); !synced) {
        std::cerr << "sync failed: " << synced.error() << "\n";
        std::exit(1);
      }
    });
  };
  const double at_once = sync(kModDownloadConcurrency);
  const double one_by_one = sync(1);
  auto curl = [&](const char* where, const std::string& options) {
    fs::create_directories(dir / where);
    return run_tool(fmt::format("cd {} && curl -s --no-progress-meter --fail {} --cacert {} -K {}",
                                (dir / where).string(), options, (dir / "ca.pem").string(),
                                (dir / "curl.cfg").string()));
  };
  const double curl_parallel =
      curl("curl-parallel", fmt::format("--parallel --parallel-max {}", kModDownloadConcurrency));
  const double curl_serial = curl("curl-serial", "");

  std::printf("%zu mods, %.1f MB, %d ms per request, %s\n", s.mods, static_cast<double>(total_bytes) / 1e6,
              s.latency_ms,
              bytes_per_second
                  ? fmt::format("each connection paced to {} MB/s", bytes_per_second / 1'000'000).c_str()
                  : "loopback unpaced");
  std::printf(
      "  sync, %zu at once %7.3f s | sync, one after another %7.3f s | speed-up %.2f (goal at least 5)\n",
      kModDownloadConcurrency, at_once, one_by_one, one_by_one / at_once);
  std::printf(
      "  curl --parallel-max %zu %7.3f s (sync/curl %.2f) | curl one after another %7.3f s (curl speed-up "
      "%.2f)\n",
      kModDownloadConcurrency, curl_parallel, at_once / curl_parallel, curl_serial,
      curl_serial / curl_parallel);
}

}  // namespace

int main(int argc, char** argv) {
  const Settings s = parse(argc, argv);
  compare(s, 0);
  if (s.rate_mb > 0) compare(s, s.rate_mb * 1'000'000);
  return 0;
}
