#include "engine/core/archive/zip_reader.hpp"

#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// A jar being read may be renamed away and removed meanwhile (an update
// putting a new one in its place): on Windows the archive's file is shared for
// reading, writing and deletion, so neither is a sharing violation, and the
// open archive goes on reading what it opened.
TEST(ZipReader, AJarOpenForReadingCanBeMovedAwayAndRemoved) {
  test::TempDir dir;
  const auto jar = dir / "mod.jar";
  test::write_file(jar, test::zip_bytes({test::file_entry("fabric.mod.json", "{\"id\":\"old\"}")}));
  auto reader = ZipReader::open_or_error(jar);
  ASSERT_TRUE(reader) << reader.error();

  ASSERT_FALSE(platform::rename_replacing(jar, dir / "mod.jar.old"));
  test::write_file(jar, test::zip_bytes({test::file_entry("fabric.mod.json", "{\"id\":\"new\"}")}));
  EXPECT_FALSE(platform::remove_file(dir / "mod.jar.old"));

  const auto entry = reader->find_entry("fabric.mod.json");
  ASSERT_TRUE(entry);
  EXPECT_EQ(reader->read_entry(*entry, 1024), "{\"id\":\"old\"}");
  auto fresh = ZipReader::open_or_error(jar);
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(fresh->read_entry(*fresh->find_entry("fabric.mod.json"), 1024), "{\"id\":\"new\"}");
}

TEST(ZipReader, AMissingOrDamagedArchiveIsRefusedWithItsReason) {
  test::TempDir dir;
  const auto missing = ZipReader::open_or_error(dir / "missing.jar");
  ASSERT_FALSE(missing);
  // The system's own "not there" (number 2 on both systems).
  EXPECT_NE(missing.error().find("(os error 2)"), std::string::npos) << missing.error();
  test::write_file(dir / "damaged.jar", "not an archive");
  const auto damaged = ZipReader::open_or_error(dir / "damaged.jar");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(), "Not a zip archive");
  EXPECT_FALSE(ZipReader::open(dir / "damaged.jar"));
}

}  // namespace
}  // namespace zelvik
