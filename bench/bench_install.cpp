// A cold vanilla installation of a 1.20.1-shaped version (its real library
// list, its client jar, and an asset index of about 3,900 objects and 628 MB
// of synthetic bytes of varied sizes), install_version as a launch runs it,
// from the vendor mirror running in a separate process with a delay per
// request; its steps timed as the page sees them begin; then the same URL list fetched
// from the same server by `curl --parallel --parallel-max 64` and by
// `aria2c -j64`; then a warm pass (everything present) and a strict pass (a
// file check running) beside `xargs -0 -P$(nproc) -n 64 sha1sum` over the same
// files. Prints the times side by side with the ratios.
//
//   bench_install [--latency MS] [--assets N] [--asset-bytes BYTES]
//       the whole comparison (starts the server itself)
//   bench_install --cold-only 1 [...]
//       the cold installation beside curl alone (for repeated runs and profiles)
//   --curl-first 1
//       curl fetches the set before the engine installs it: on a file system
//       where many files were just removed (the last run's trees), the first
//       to make its files may pay more for them (ext4 without a journal
//       passes over recently removed inodes while it looks for a free one),
//       and the other order shows whether a difference is the order's
//   bench_install --serve DIR [--latency MS] [--assets N] [--asset-bytes BYTES]
//       only the mirror: writes DIR/ca.pem, DIR/port, DIR/description.json and
//       DIR/index.json, then DIR/ready, and serves until its standard input closes
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_timing.hpp"
#include "engine/core/download/checksum.hpp"
#include "engine/core/download/part_writer.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/net/http_client_cache.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/game/install/assets.hpp"
#include "engine/game/install/install_version.hpp"
#include "engine/game/java/java_discovery.hpp"
#include "engine/game/mcmeta/libraries.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/vendor_mirror.hpp"

using namespace zelvik;
namespace fs = std::filesystem;
using bench::cpu_seconds;
using bench::CpuSeconds;
using bench::run_tool;
using bench::seconds_of;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
  int latency_ms = 20;
  size_t assets = 3900;
  uint64_t asset_bytes = 628'000'000;
  std::string serve_dir;
  bool cold_only = false;
  bool curl_first = false;
};

Settings parse(int argc, char** argv) {
  Settings s;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    std::string value = argv[i + 1];
    if (name == "--latency")
      s.latency_ms = std::stoi(value);
    else if (name == "--assets")
      s.assets = std::stoull(value);
    else if (name == "--asset-bytes")
      s.asset_bytes = std::stoull(value);
    else if (name == "--cold-only")
      s.cold_only = value == "1";
    else if (name == "--curl-first")
      s.curl_first = value == "1";
    else if (name == "--serve")
      s.serve_dir = value;
    else {
      std::cerr << "unknown option " << name << "\n";
      std::exit(2);
    }
  }
  return s;
}

int serve(const Settings& s) {
  test::VendorMirror mirror("1.20.1", {.delay = std::chrono::milliseconds(s.latency_ms),
                                       .synthetic_assets = s.assets,
                                       .synthetic_asset_bytes = s.asset_bytes,
                                       .real_sizes = true,
                                       .requests_per_connection = 100000});
  fs::path dir(s.serve_dir);
  std::ofstream(dir / "ca.pem") << test::test_ca().pem() << std::flush;
  std::ofstream(dir / "port") << mirror.server().port() << std::flush;
  std::ofstream(dir / "description.json") << mirror.description().dump() << std::flush;
  std::ofstream(dir / "index.json") << mirror.asset_index().dump() << std::flush;
  std::ofstream(dir / "ready") << "ready" << std::flush;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}

// The moments the page sees each step begin: the first progress event that
// names it.
class StageClock : public EventSink {
 public:
  void emit(std::string_view, std::string payload_json) override {
    const auto progress = nlohmann::json::parse(payload_json);
    const std::string stage = progress.value("stage", "");
    const std::string message = progress.value("msg", "");
    const char* step = stage == "assets"                               ? "assets"
                       : message.find("клиент") != std::string::npos   ? "client jar"
                       : message.starts_with("Библиотеки")             ? "libraries"
                       : message.starts_with("Нативные")               ? "natives"
                       : message.starts_with("Распаковываем нативные") ? "natives"
                                                                       : nullptr;
    std::lock_guard lock(mutex_);
    if (step != nullptr && (starts_.empty() || starts_.back().first != step)) {
      starts_.emplace_back(step, Clock::now());
    }
  }
  std::vector<std::pair<const char*, Clock::time_point>> starts() {
    std::lock_guard lock(mutex_);
    return starts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<const char*, Clock::time_point>> starts_;
};

// The time of each step of the last installation, as the page sees them.
std::vector<std::pair<const char*, double>> step_times;

// The whole installation of vanilla 1.20.1 that a launch runs (the Java is the
// machine's own, found before the timing).
void install() {
  StageClock clock;
  InstallVersionSeams seams = InstallVersionSeams::real();
  seams.platform = kLinuxPlatform;
  const auto started = Clock::now();
  auto installed = install_version(clock, "1.20.1", "vanilla", std::nullopt, seams);
  const auto ended = Clock::now();
  if (!installed) throw std::runtime_error(installed.error());
  step_times.clear();
  auto since = std::pair<const char*, Clock::time_point>{"description", started};
  for (const auto& start : clock.starts()) {
    step_times.emplace_back(since.first, std::chrono::duration<double>(start.second - since.second).count());
    since = start;
  }
  step_times.emplace_back(since.first, std::chrono::duration<double>(ended - since.second).count());
  if (!fs::exists(game_dir() / "assets/indexes/5.done")) throw std::runtime_error("an asset object failed");
}

struct Listed {
  std::string url;       // the vendor's address
  std::string relative;  // the file under the game folder
};

// What the installation fetches, in the form any tool can take.
std::vector<Listed> fetched_files(const nlohmann::json& description, const nlohmann::json& index) {
  std::vector<Listed> files;
  files.push_back(
      {"https://piston-meta.mojang.com/mc/game/version_manifest_v2.json", "version_manifest_v2.json"});
  files.push_back({description["assetIndex"]["url"], "assets/indexes/5.json"});
  files.push_back({description["downloads"]["client"]["url"], "versions/1.20.1/1.20.1.jar"});
  auto selection = select_libraries(description, "libraries", kLinuxPlatform);
  for (const auto& library : selection->libraries)
    files.push_back({library.url, "libraries/" + library.path});
  for (const auto& object : read_asset_objects(index)) {
    std::string h2 = object.hash.substr(0, 2);
    files.push_back({asset_object_url(h2, object.hash), "assets/objects/" + h2 + "/" + object.hash});
  }
  return files;
}

// The engine's processor time against curl's plus what the digests alone cost.
void print_digest_share(const CpuSeconds& engine, const CpuSeconds& curl, const CpuSeconds& digests) {
  std::printf(
      "       cpu of the digests alone %.2f s: engine %.2f s against curl + digests %.2f s "
      "(%.2f; engine less the digests / curl %.2f)\n",
      digests.total(), engine.total(), curl.total() + digests.total(),
      engine.total() / (curl.total() + digests.total()), (engine.total() - digests.total()) / curl.total());
}

}  // namespace

int main(int argc, char** argv) {
  Settings s = parse(argc, argv);
  if (!s.serve_dir.empty()) return serve(s);

  test::TempDir dir;
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string server_command = fmt::format("{} --serve {} --latency {} --assets {} --asset-bytes {}", self,
                                           dir.path().string(), s.latency_ms, s.assets, s.asset_bytes);
  FILE* server = popen(server_command.c_str(), "w");
  if (server == nullptr) return 1;
  while (!fs::exists(dir / "ready")) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const std::string port = test::read_file(dir / "port");
  const auto description = nlohmann::json::parse(test::read_file(dir / "description.json"));
  const auto index = nlohmann::json::parse(test::read_file(dir / "index.json"));

  HttpTestSettings routes{.routes = {}, .extra_ca_pem = test::read_file(dir / "ca.pem")};
  for (const auto& host : test::VendorMirror::host_names()) routes.routes[host + ":443"] = std::stoi(port);
  set_http_test_settings(routes);

  const auto files = fetched_files(description, index);
  {
    std::ofstream curl(dir / "curl.cfg");
    std::ofstream aria(dir / "aria2.txt");
    for (const auto& file : files) {
      std::string path = file.url.substr(file.url.find('/', 8));
      std::string loopback = fmt::format("https://127.0.0.1:{}{}", port, path);
      curl << "url = \"" << loopback << "\"\noutput = \"" << file.relative << "\"\n";
      aria << loopback << "\n  out=" << file.relative << "\n";
    }
  }
  uint64_t bytes = 0;
  for (const auto& object : read_asset_objects(index)) bytes += object.size.value_or(0);

  const fs::path curl_dir = dir / "curl";
  const fs::path aria_dir = dir / "aria2";
  fs::create_directories(curl_dir);
  double curl = 0;
  CpuSeconds curl_cpu;
  auto run_curl = [&] {
    const CpuSeconds children = cpu_seconds(RUSAGE_CHILDREN);
    curl = run_tool(
        fmt::format("cd {} && curl -s --no-progress-meter --fail --create-dirs --parallel --parallel-max 64 "
                    "--cacert {} -K {}",
                    curl_dir.string(), (dir / "ca.pem").string(), (dir / "curl.cfg").string()));
    curl_cpu = cpu_seconds(RUSAGE_CHILDREN) - children;
  };
  if (s.curl_first) run_curl();

  test::IsolatedHome home;
  (void)discover_java_installs();
  const fs::path game = game_dir();
  const double load_before = bench::load_average();
  const CpuSeconds cold_cpu_start = cpu_seconds();
  double cold = seconds_of([&] { install(); });
  const CpuSeconds cold_cpu = cpu_seconds() - cold_cpu_start;
  std::string cold_steps;
  for (const auto& [step, seconds] : step_times) cold_steps += fmt::format(" {} {:.3f} s", step, seconds);
  uint64_t total_bytes = 0;
  std::ofstream list(dir / "files.lst", std::ios::binary);
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (!entry.is_regular_file()) continue;
    total_bytes += entry.file_size();
    list << entry.path().string() << '\0';
  }
  list.close();
  // What checking the digests costs on its own: every file of the
  // installation read back and hashed once (SHA-1, as the game's files are
  // described), on this thread, from the page cache as the engine's checks
  // read them. The engine's processor time beyond curl's is set against it.
  const CpuSeconds digest_start = cpu_seconds();
  for (const auto& entry : fs::recursive_directory_iterator(game)) {
    if (!entry.is_regular_file()) continue;
    RunningDigest digest(ChecksumKind::Sha1);
    (void)feed_file(digest, entry.path(), kResumeReadSize);
    (void)digest.finish();
  }
  const CpuSeconds digest_cpu = cpu_seconds() - digest_start;
  if (!s.curl_first) run_curl();
  CpuSeconds children = cpu_seconds(RUSAGE_CHILDREN);
  if (s.cold_only) {
    pclose(server);
    std::printf("cold   engine %7.3f s | curl --parallel-max 64 %7.3f s (engine/curl %.2f)%s\n", cold, curl,
                cold / curl, s.curl_first ? " | curl first" : "");
    std::printf(
        "       cpu user+sys: engine %.2f+%.2f = %.2f s | curl %.2f+%.2f = %.2f s (engine/curl %.2f) | "
        "load average %.1f before, %.1f after\n",
        cold_cpu.user, cold_cpu.system, cold_cpu.total(), curl_cpu.user, curl_cpu.system, curl_cpu.total(),
        cold_cpu.total() / curl_cpu.total(), load_before, bench::load_average());
    std::printf("       context switches: engine %ld (%ld preempted) | curl %ld (%ld preempted)\n",
                cold_cpu.switches(), cold_cpu.preempted, curl_cpu.switches(), curl_cpu.preempted);
    print_digest_share(cold_cpu, curl_cpu, digest_cpu);
    std::printf("       engine steps:%s\n", cold_steps.c_str());
    return 0;
  }
  double aria =
      run_tool(fmt::format("aria2c -q -j64 --ca-certificate={} --allow-overwrite=true "
                           "--auto-file-renaming=false -d {} -i {}",
                           (dir / "ca.pem").string(), aria_dir.string(), (dir / "aria2.txt").string()));
  const CpuSeconds aria_cpu = cpu_seconds(RUSAGE_CHILDREN) - children;
  const double load_after = bench::load_average();

  double warm = seconds_of([&] { install(); });
  std::string warm_steps;
  for (const auto& [step, seconds] : step_times)
    warm_steps += fmt::format(" {} {:.1f} ms", step, seconds * 1000);
  double strict = seconds_of([&] {
    VerifyInProgressGuard verifying;
    install();
  });
  std::string strict_steps;
  for (const auto& [step, seconds] : step_times) strict_steps += fmt::format(" {} {:.3f} s", step, seconds);
  double sha1sum = run_tool(
      fmt::format("xargs -0 -P$(nproc) -n 64 sha1sum < {} > /dev/null", (dir / "files.lst").string()));
  pclose(server);

  const double mb = static_cast<double>(total_bytes) / 1e6;
  const double faster_tool = std::min(curl, aria);
  std::printf("1.20.1-shaped set: %zu files, %.1f MB (assets %zu objects, %.1f MB), %d ms per request\n",
              files.size(), mb, read_asset_objects(index).size(), static_cast<double>(bytes) / 1e6,
              s.latency_ms);
  std::printf(
      "cold   engine %7.3f s | curl --parallel-max 64 %7.3f s (engine/curl %.2f) | aria2c -j64 %7.3f s "
      "(engine/aria2c %.2f) | vs faster tool %.2f\n",
      cold, curl, cold / curl, aria, cold / aria, cold / faster_tool);
  std::printf(
      "       cpu user+sys: engine %.2f+%.2f = %.2f s | curl %.2f+%.2f = %.2f s "
      "(engine/curl %.2f) | aria2c %.2f+%.2f = %.2f s | load average %.1f before, %.1f after the tools\n",
      cold_cpu.user, cold_cpu.system, cold_cpu.total(), curl_cpu.user, curl_cpu.system, curl_cpu.total(),
      cold_cpu.total() / curl_cpu.total(), aria_cpu.user, aria_cpu.system, aria_cpu.total(), load_before,
      load_after);
  print_digest_share(cold_cpu, curl_cpu, digest_cpu);
  std::printf("       context switches: engine %ld (%ld preempted) | curl %ld (%ld preempted) | aria2c %ld\n",
              cold_cpu.switches(), cold_cpu.preempted, curl_cpu.switches(), curl_cpu.preempted,
              aria_cpu.switches());
  std::printf("       engine steps:%s\n", cold_steps.c_str());
  std::printf("warm   engine %7.1f ms (everything present)\n", warm * 1000);
  std::printf("       engine steps:%s\n", warm_steps.c_str());
  std::printf(
      "strict engine %7.3f s = %.0f MB/s | sha1sum -P%u %7.3f s = %.0f MB/s | throughput ratio %.2f\n",
      strict, mb / strict, std::thread::hardware_concurrency(), sha1sum, mb / sha1sum, sha1sum / strict);
  std::printf("       engine steps:%s\n", strict_steps.c_str());
  return 0;
}
