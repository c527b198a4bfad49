/*
 * Covers what is particular to ZIP by calling unpack_zip directly on archives whose header fields
 * are patched after they are built. A patched header disagrees with the entry's real data, so the
 * tests see which errors come out and that no destination folder is left. One test with sound
 * headers checks names written with backslashes.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files/archive_fixtures.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "engine/core/fs/io_error.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::file_entry;
using test::patch_zip_entry;
using test::tree_of;
using test::ZipField;
using ::testing::ElementsAre;

class ZipUnpackTest : public ::testing::Test {
 protected:
  Status unpack() { return unpack_zip(archive, dest); }

  test::TempDir dir;
  fs::path archive = dir / "runtime.zip";
  fs::path dest = dir / "dest";
};

// A damaged second entry stops the unpacking and takes back the first.
TEST_F(ZipUnpackTest, DamagedEntryStopsAndCleansUp) {
  struct Case {
    const char* name;
    ZipField field;
    uint32_t value;
    std::string error;
  };
  // The real data of bin/java is 5000 bytes, so a declared size of 10 is passed while inflating.
  const std::vector<Case> cases = {
      {"inflates beyond its declared size", ZipField::UncompressedSize, 10,
       "Архив повреждён или подделан: «bin/java» распаковывается больше, чем заявлено в самом "
       "архиве. Распаковку остановили и убрали то, что успело распаковаться, — возьми файл "
       "заново из источника"},
      {"wrong crc", ZipField::Crc, 0x12345678,
       "Распаковка: CRC error — " + display_path(path_text(dest / "bin" / "java"))},
      {"unsupported method", ZipField::Method, 77, "Compression method not supported"},
  };
  const std::string zip = test::zip_bytes(
      {file_entry("jre/release", "r"), file_entry("jre/bin/java", std::string(5000, 'j'), 0755)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Patching a fresh copy keeps each case to one wrong field; damage from an earlier case could
    // otherwise decide the error.
    std::string damaged = zip;
    patch_zip_entry(damaged, "jre/bin/java", c.field, c.value);
    test::write_file(archive, damaged);
    auto result = unpack();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_FALSE(fs::exists(dest));
  }
}

TEST_F(ZipUnpackTest, BackslashNamesAreFolders) {
  // The trailing backslash makes the second entry a folder, although it is built as an empty file.
  test::write_file(archive,
                   test::zip_bytes({file_entry("jre\\bin\\java", "j", 0755), file_entry("jre\\lib\\", "")}));
  ASSERT_TRUE(unpack()) << unpack().error();
  EXPECT_THAT(tree_of(dest), ElementsAre("bin", "bin/java", "lib"));
}

TEST_F(ZipUnpackTest, DeclaredSumAboveTheLimitIsRefusedBeforeAnythingIsWritten) {
  // 33.5 GiB over nine entries, each below the 4 GiB of a plain ZIP header.
  std::vector<test::ArchiveEntry> entries;
  for (int i = 0; i < 9; ++i) entries.push_back(file_entry("jre/part" + std::to_string(i), "x"));
  std::string zip = test::zip_bytes(entries);
  for (int i = 0; i < 9; ++i) {
    // Eight times 3,996,705,678 plus 3,996,705,680 is 35,970,351,104 bytes, exactly 33.5 GiB. Each
    // entry really holds one byte, so the refusal can rest only on the declared sizes.
    patch_zip_entry(zip, "jre/part" + std::to_string(i), ZipField::UncompressedSize,
                    i < 8 ? 3'996'705'678u : 3'996'705'680u);
  }
  test::write_file(archive, zip);
  auto result = unpack();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(),
            "Архив распаковывается в 33.5 ГБ — больше предела 32.0 ГБ. Распаковку не начинали: "
            "проверь, что выбран нужный файл");
  EXPECT_FALSE(fs::exists(dest));
}

}  // namespace
}  // namespace zelvik
