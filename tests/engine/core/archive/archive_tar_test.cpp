#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core/archive/archive_unpack.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::file_entry;
using test::hardlink_entry;
using test::tree_of;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class TarUnpackTest : public ::testing::Test {
 protected:
  Status unpack(const std::string& tar) {
    test::write_file(archive, test::gzip_bytes(tar));
    return unpack_tar_gz(archive, dest);
  }

  test::TempDir dir;
  fs::path archive = dir / "runtime.tar.gz";
  fs::path dest = dir / "dest";
};

// A tar entry's data is framed by its declared size, so a size that lies puts
// the reader into the middle of data where the next header should be.
TEST_F(TarUnpackTest, EntryWhoseDeclaredSizeLiesIsCaughtBeforeAnythingIsWritten) {
  std::string tar = test::tar_bytes({file_entry("jre/release", "r"),
                                     file_entry("jre/bin/java", std::string(5000, 'j'), 0755),
                                     file_entry("jre/lib/libjava.so", "so")});
  test::patch_tar_size(tar, "jre/bin/java", 10);
  auto result = unpack(tar);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Архив повреждён: "));
  EXPECT_FALSE(fs::exists(dest));
}

TEST_F(TarUnpackTest, DeclaredSumAboveTheLimitIsRefusedAtItsHeader) {
  std::string tar = test::tar_bytes({file_entry("jre/release", "r"), file_entry("jre/huge", "")});
  test::patch_tar_size(tar, "jre/huge", 35'970'351'104);  // 33.5 GiB, more than the file holds
  auto result = unpack(tar);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Архив распаковывается в 33.5 ГБ — больше предела 32.0 ГБ. Распаковку не начинали: "
            "проверь, что выбран нужный файл");
  EXPECT_FALSE(fs::exists(dest));
}

// The whole gzip stream is read and checked before a byte is written:
// libarchive alone would not notice a wrong CRC-32 in a member's trailer.
TEST_F(TarUnpackTest, GzipStreamIsCheckedToItsEndFirst) {
  const std::string tar =
      test::tar_bytes({file_entry("jre/release", "r"), file_entry("jre/bin/java", std::string(200000, 'j'))});
  const std::string whole = test::gzip_bytes(tar);
  std::string wrong_crc = whole;
  wrong_crc[wrong_crc.size() - 8] ^= 0x55;
  struct Case {
    const char* name;
    std::string bytes;
    bool unpacks;
  };
  const std::vector<Case> cases = {
      {"two members", test::gzip_bytes(tar.substr(0, 700)) + test::gzip_bytes(tar.substr(700)), true},
      {"truncated", whole.substr(0, whole.size() / 2), false},
      {"wrong crc", wrong_crc, false},
      {"trailing junk", whole + "junk", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    test::write_file(archive, c.bytes);
    auto result = unpack_tar_gz(archive, dest);
    if (c.unpacks) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_THAT(tree_of(dest), ElementsAre("bin", "bin/java", "release"));
    } else {
      ASSERT_FALSE(result);
      EXPECT_THAT(result.error(), StartsWith("Архив повреждён: "));
      EXPECT_FALSE(fs::exists(dest));
    }
  }
}

// A hole in a file's data is filled with zeros by the reader: a header of a
// few bytes would unpack to as much as it claims.
TEST_F(TarUnpackTest, SparseAndRealSizeEntriesAreRefusedBeforeAnythingIsWritten) {
  constexpr uint64_t kClaimed = uint64_t{100} << 20;
  const struct {
    const char* name;
    std::string entry;
  } cases[] = {
      {"GNU sparse entry", test::gnu_tar_entry("jre/lib/modules", std::string(512, 'm'), kClaimed, true)},
      {"realsize on a plain file", test::gnu_tar_entry("jre/lib/modules", "m", kClaimed, false)},
      {"realsize on an empty file", test::gnu_tar_entry("jre/lib/modules", "", kClaimed, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dest);
    auto result = unpack(c.entry + test::tar_bytes({file_entry("jre/release", "r")}));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Архив повреждён: разреженный файл в архиве не поддерживается");
    EXPECT_FALSE(fs::exists(dest));
  }
  // The same header whose realsize is its size is an ordinary file.
  ASSERT_TRUE(unpack(test::gnu_tar_entry("jre/bin/java", "j", 1, false) +
                     test::tar_bytes({file_entry("jre/release", "r")})));
  EXPECT_THAT(tree_of(dest), ElementsAre("bin", "bin/java", "release"));
}

// Hard links are kept when they join two files of this same unpacking;
// anything else they name is skipped.
TEST_F(TarUnpackTest, HardLinksOnlyJoinFilesOfTheSameUnpacking) {
  const auto outside = dir / "secret.txt";
  test::write_file(outside, "secret");
  ASSERT_TRUE(unpack(test::tar_bytes({
      file_entry("jre/bin/java", "j", 0755),
      hardlink_entry("jre/bin/java-copy", "jre/bin/java"),
      hardlink_entry("jre/escape", "jre/../../secret.txt"),
      hardlink_entry("jre/absolute", outside.string()),
      hardlink_entry("jre/missing", "jre/not-there"),
  })));
  EXPECT_THAT(tree_of(dest), ElementsAre("bin", "bin/java", "bin/java-copy"));
  EXPECT_TRUE(fs::equivalent(dest / "bin/java", dest / "bin/java-copy"));
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
}

TEST_F(TarUnpackTest, AHardLinkLandsInPlaceOfAFileOrLinkAndIsTakenBackOnFailure) {
  fs::create_directories(dest / "bin");
  test::write_file(dest / "mine.txt", "mine");
  fs::create_symlink(dest / "mine.txt", dest / "bin/java-copy");
  test::write_file(dest / "bin/java-2", "old");
  const std::string tar = test::tar_bytes({
      file_entry("jre/bin/java", "j", 0755),
      hardlink_entry("jre/bin/java-copy", "jre/bin/java"),
      hardlink_entry("jre/bin/java-2", "jre/bin/java"),
      file_entry("jre/lib/libjava.so", "so"),
  });
  ASSERT_TRUE(unpack(tar));
  EXPECT_TRUE(fs::equivalent(dest / "bin/java", dest / "bin/java-copy"));
  EXPECT_TRUE(fs::equivalent(dest / "bin/java", dest / "bin/java-2"));
  EXPECT_FALSE(fs::is_symlink(dest / "bin/java-copy"));
  EXPECT_EQ(test::read_file(dest / "mine.txt"), "mine");

  // The last entry fails: the links made before it go with everything else.
  fs::remove_all(dest);
  fs::create_directories(dest);
  test::write_file(dest / "keep.txt", "mine");
  test::write_file(archive, test::gzip_bytes(tar));
  UnpackSeams seams{.create_file = [](const fs::path& file,
                                      unsigned mode) -> std::expected<platform::NativeFile, std::error_code> {
    if (file.filename() == "libjava.so")
      return std::unexpected(std::error_code(ENOSPC, std::generic_category()));
    return real_create_file(file, mode);
  }};
  ASSERT_FALSE(unpack_tar_gz(archive, dest, seams));
  EXPECT_THAT(tree_of(dest), ElementsAre("keep.txt"));
}

TEST_F(TarUnpackTest, ZipGivenAsTarGzIsDamaged) {
  test::write_file(archive, test::zip_bytes({file_entry("jre/release", "r")}));
  auto result = unpack_tar_gz(archive, dest);
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), StartsWith("Архив повреждён: "));
  EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
}  // namespace zelvik
