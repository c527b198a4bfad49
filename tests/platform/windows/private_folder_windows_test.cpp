#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;

// The access list itself (this user alone, nothing inherited) is not looked
// at: Wine 8 keeps no access lists of its own but works them out of Unix mode
// bits and owners, so what it reports is not what was set.
TEST(WindowsPrivateFolder, IsMadeOrTakenAsItIsAndAnythingElseIsRefused) {
  test::TempDir dir;
  ASSERT_TRUE(make_private_folder(dir / "new"));
  EXPECT_TRUE(fs::is_directory(dir / "new"));

  // A folder of this user's already there is taken, its content kept.
  fs::create_directory(dir / "inherited");
  test::write_file(dir / "inherited" / "kept", "x");
  ASSERT_TRUE(make_private_folder(dir / "inherited"));
  EXPECT_EQ(test::read_file(dir / "inherited" / "kept"), "x");

  test::write_file(dir / "a file", "x");
  const auto refused = make_private_folder(dir / "a file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, PrivateFolderFailure::NotAFolder);
  EXPECT_EQ(test::read_file(dir / "a file"), "x");

  const auto no_parent = make_private_folder(dir / "missing" / "inner");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().kind, PrivateFolderFailure::System);
}

}  // namespace
}  // namespace zelvik::platform
