/*
 * Checks that a file of known SHA-1 is kept as one object under the game folder and placed
 * elsewhere as a hard link to it. The fixture sets up an isolated home and a local HTTP server,
 * and the tests place one body at one or two targets. They judge the outcome from the server's
 * request count, the bytes at the target and the inode: equal inodes mean shared data, and an
 * unchanged count means nothing was downloaded.
 */
#include "engine/core/download/object_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <string>

#include "engine/core/fs/folders.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "support/files/temp_dir.hpp"
#include "support/servers/download_helpers.hpp"
#include "support/servers/fixture_server.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::FixtureServer;
using test::HttpTestScope;
using test::IsolatedHome;
using test::make_body;
using test::read_file;
using test::sha1_of;
using test::write_file;

// The file's identity on its volume (the inode; on Windows the file index).
uint64_t inode_of(const fs::path& path) {
#ifdef _WIN32
  const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  // A failure answers 0 on both platforms, so two equal results prove a shared file when they are
  // not 0.
  if (file == INVALID_HANDLE_VALUE) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info);
  CloseHandle(file);
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  return known ? (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow : 0;
#else
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
#endif
}

size_t store_files() {
  fs::path store = game_dir() / "objects";
  // Iterating over a missing folder would throw; before the first object is stored, the count is
  // simply 0.
  if (!fs::exists(store)) return 0;
  size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(store)) count += entry.is_regular_file();
  return count;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Members are initialised in declaration order: home is in place before first and second call
// game_dir(), and jar exists before sha1 hashes it.
struct StoreTest : ::testing::Test {
  IsolatedHome home;
  HttpTestScope scope;
  FixtureServer server;
  const std::string jar = make_body(100 * 1024);
  const std::string sha1 = sha1_of(jar);
  fs::path first = game_dir() / "libraries/a/lib.jar";
  fs::path second = game_dir() / "libraries/b/lib.jar";

  StoreTest() { server.serve_file("/lib.jar", jar); }
  Status place(const fs::path& target, std::optional<std::string> digest) {
    return download_shared(server.url("/lib.jar"), target, std::move(digest), jar.size());
  }
};

TEST_F(StoreTest, ASecondPlacementIsAHardLinkWithoutARequest) {
  ASSERT_TRUE(place(first, sha1));
  EXPECT_EQ(server.count("/lib.jar"), 1u);
  ASSERT_TRUE(place(second, upper(sha1)));  // either letter case names one object
  EXPECT_EQ(server.count("/lib.jar"), 1u);
  EXPECT_EQ(read_file(second), jar);
  EXPECT_EQ(inode_of(first), inode_of(second));
  EXPECT_EQ(inode_of(first), inode_of(*store_object_path(sha1)));
}

TEST_F(StoreTest, ADamagedObjectIsReplacedByAFreshDownload) {
  ASSERT_TRUE(place(first, sha1));
  std::string damaged = jar;
  // Flipping one bit keeps the length, so the damage shows in the digest and not in the size.
  damaged[5] ^= 1;
  write_file(first, damaged);  // changed in place: the object shares its data
  ASSERT_TRUE(place(second, sha1));
  EXPECT_EQ(server.count("/lib.jar"), 2u);
  EXPECT_EQ(read_file(second), jar);
  EXPECT_EQ(inode_of(second), inode_of(*store_object_path(sha1)));
}

TEST_F(StoreTest, AStaleLinkNameDoesNotBlockThePlacement) {
  ASSERT_TRUE(place(first, sha1));
  // Occupies the name beside the target that linking uses; the placement must clear it and still
  // link without a second request.
  write_file(second.parent_path() / "lib.jar.link", "left over");
  ASSERT_TRUE(place(second, sha1));
  EXPECT_EQ(server.count("/lib.jar"), 1u);
  EXPECT_EQ(inode_of(first), inode_of(second));
  EXPECT_FALSE(fs::exists(second.parent_path() / "lib.jar.link"));
}

TEST_F(StoreTest, AGoodExistingTargetStaysAndEntersTheStore) {
  // Written by the test itself, so a request count of 0 shows that the file was accepted from
  // disk, and the equal inode below that the object is a link to it.
  write_file(first, jar);
  uint64_t before = inode_of(first);
  ASSERT_TRUE(place(first, sha1));
  EXPECT_EQ(server.count("/lib.jar"), 0u);
  EXPECT_EQ(inode_of(first), before);
  EXPECT_EQ(inode_of(*store_object_path(sha1)), before);
}

TEST_F(StoreTest, SmallFilesAndMalformedDigestsStayOutOfTheStore) {
  const std::string small = make_body(10 * 1024);
  server.serve_file("/small.jar", small);
  for (int round = 0; round < 2; ++round) {
    // Without the target, the second round needs a source again; a stored object would keep the
    // count at 1 instead of 2.
    fs::remove(first);
    ASSERT_TRUE(download_shared(server.url("/small.jar"), first, sha1_of(small), small.size()));
  }
  EXPECT_EQ(server.count("/small.jar"), 2u);
  EXPECT_EQ(store_files(), 0u);

  // A SHA-1 has 40 hex digits: these texts have 39, 41, and 40 with a final "g" that is no hex
  // digit.
  for (std::string digest : {sha1.substr(0, 39), sha1 + "0", sha1.substr(0, 39) + "g"}) {
    EXPECT_FALSE(store_object_path(digest)) << digest;
    fs::remove(first);
    // Downloaded, and checked against that very text.
    auto result = download_one(shared_download(server.url("/lib.jar"), first, digest, jar.size()),
                               {.retry_wait = test::RecordedWaits().fn()});
    ASSERT_FALSE(result) << digest;
    EXPECT_TRUE(result.error().ends_with("контрольная сумма не сошлась")) << result.error();
  }
  EXPECT_EQ(store_files(), 0u);
}

TEST_F(StoreTest, ALinkAcrossFileSystemsFallsBackToADownload) {
  HardLinkFn across = [](const fs::path&, const fs::path&) {
    return std::make_error_code(std::errc::cross_device_link);
  };
  ASSERT_TRUE(place(first, sha1));
  // The object is already stored by the first placement, so the failing link function is what
  // forces the second request and gives the target its own inode.
  ASSERT_TRUE(download_shared(server.url("/lib.jar"), second, sha1, jar.size(), nullptr, across));
  EXPECT_EQ(server.count("/lib.jar"), 2u);
  EXPECT_EQ(read_file(second), jar);
  EXPECT_NE(inode_of(first), inode_of(second));
}

}  // namespace
}  // namespace zelvik
