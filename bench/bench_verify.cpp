// Strict verification of a folder tree of store objects (objects/<aa>/<sha1>)
// on the blocking pool, as a file check does it; prints MB/s.
//
//   bench_verify [--files N] [--size BYTES] [--dir DIR]
//
// The tree is made in DIR (kept afterwards, so that `sha1sum` can be run on
// the same files) or in a temporary folder. The files are read once before
// the measurement, so both runs see them in the page cache.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/download/verify_file.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"

using namespace zelvik;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
  size_t files = 512;
  size_t size = 4 * 1024 * 1024;
  std::string dir_option;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string name = argv[i];
    if (name == "--files")
      files = std::stoull(argv[i + 1]);
    else if (name == "--size")
      size = std::stoull(argv[i + 1]);
    else if (name == "--dir")
      dir_option = argv[i + 1];
    else {
      std::cerr << "unknown option " << name << "\n";
      return 2;
    }
  }
  std::optional<test::TempDir> temp;
  fs::path root = dir_option.empty() ? temp.emplace().path() : fs::path(dir_option);

  // Every object differs: its first bytes carry its number.
  std::string body = test::make_body(size);
  struct Object {
    fs::path path;
    Checksum checksum;
  };
  std::vector<Object> objects;
  for (size_t i = 0; i < files; ++i) {
    std::string number = std::to_string(i) + ":";
    body.replace(0, number.size(), number);
    std::string sha1 = test::sha1_of(body);
    fs::path path = root / "objects" / sha1.substr(0, 2) / sha1;
    fs::create_directories(path.parent_path());
    test::write_file(path, body);
    objects.push_back({path, {ChecksumKind::Sha1, sha1}});
  }
  for (const Object& object : objects) verify_file(object.path, object.checksum, size);  // warm the cache

  VerifyInProgressGuard strict;
  std::mutex mutex;
  std::condition_variable done;
  size_t remaining = objects.size();
  std::atomic<size_t> bad{0};
  auto started = std::chrono::steady_clock::now();
  for (const Object& object : objects) {
    blocking_pool().post([&, object] {
      if (!verify_file(object.path, object.checksum, size)) ++bad;
      std::lock_guard lock(mutex);
      if (--remaining == 0) done.notify_one();
    });
  }
  {
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return remaining == 0; });
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  double megabytes = static_cast<double>(files) * static_cast<double>(size) / 1e6;
  std::printf("%zu objects of %zu bytes: %.3f s, %.1f MB/s%s\n", files, size, seconds, megabytes / seconds,
              bad ? " (with failures)" : "");
  return bad ? 1 : 0;
}
