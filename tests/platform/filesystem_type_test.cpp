/*
 * Checks that a path whose last three folders do not exist gets the same file system type as the
 * existing folder above them.
 */
#include "platform/filesystem_type.hpp"

#include <gtest/gtest.h>

#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

TEST(FilesystemType, AnswersForTheNearestExistingFolder) {
  test::TempDir dir;
  auto existing = platform::filesystem_type(dir.path());
  ASSERT_TRUE(existing.has_value());
  EXPECT_EQ(platform::filesystem_type(dir / "not/yet/made"), existing);
}

}  // namespace
}  // namespace zelvik
