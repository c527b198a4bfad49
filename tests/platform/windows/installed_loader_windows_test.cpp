#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/utf8_path.hpp"
#include "engine/game/loaders/installed_loader.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// A version folder whose name no ANSI code page holds whole: named by its id
// and found by a search of the folders alike.
TEST(WindowsInstalledLoader, AVersionFolderNamedOutsideTheAnsiCodePageIsFound) {
  test::TempDir versions;
  const std::string id = "1.20.1-forge-47.2.0-Зельвик 😀";
  const auto folder = versions / utf8_path(id);
  test::write_file(folder / utf8_path(id + ".json"), R"({"id":"x","inheritsFrom":"1.20.1"})");

  EXPECT_EQ(version_json_path(versions.path(), id), std::optional(folder));
  EXPECT_EQ(find_installed_loader(versions.path(), InstallerLoader::forge, std::nullopt, "1.20.1"),
            std::optional(folder));
}

}  // namespace
}  // namespace zelvik
