#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/fs/atomic_write.hpp"
#include "engine/core/fs/io_error.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// The target held open the way an antivirus scanner or the game holds a file:
// shared for reading, not for deletion, so Windows refuses to replace it.
class WindowsBusyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    test::write_file(target, "old");
    holder = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  }

  test::TempDir dir;
  const std::filesystem::path target = dir / "profiles.json";
  HANDLE holder = INVALID_HANDLE_VALUE;
};

TEST_F(WindowsBusyFile, AReplaceRefusedWhileTheFileIsHeldIsRetriedUntilItIsLetGo) {
  std::vector<std::chrono::milliseconds> waits;
  const AtomicWriteSeams seams{real_rename, [&](std::chrono::milliseconds wait) {
                                 waits.push_back(wait);
                                 // The reader lets go during the second wait.
                                 if (waits.size() == 2) CloseHandle(holder);
                               }};
  ASSERT_TRUE(write_file_atomic(target, "new", seams));
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(50),
                                                           std::chrono::milliseconds(200)}));
  EXPECT_EQ(test::read_file(target), "new");
}

TEST_F(WindowsBusyFile, AFileHeldForTheWholeRetryKeepsItsContentAndTheErrorSaysItIsBusy) {
  std::vector<std::chrono::milliseconds> waits;
  const auto result = write_file_atomic(target, "new", {real_rename, [&](auto wait) { waits.push_back(wait); }});
  CloseHandle(holder);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().starts_with("Запись файла: ")) << result.error();
  EXPECT_TRUE(result.error().ends_with(kBusyHint)) << result.error();
  EXPECT_EQ(waits.size(), 3u);
  EXPECT_EQ(test::read_file(target), "old");
  // Only the target is left: no temporary file stays behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(WindowsBusyCodes, WindowsCodesOfBusyFilesAreBusy) {
  for (int code : {5, 32, 33, 145}) EXPECT_TRUE(is_busy_error({code, std::system_category()})) << code;
  for (int code : {2, 3, 80, 112}) EXPECT_FALSE(is_busy_error({code, std::system_category()})) << code;
}

}  // namespace
}  // namespace zelvik
