/*
 * Checks file handles and the file system calls beside them on real files in temporary folders.
 * Many of these calls return an error code, which is true on failure, so EXPECT_FALSE on such a
 * call means that it succeeded. After a refused operation the tests also look at the files, since
 * a refusal must leave them as they were. Links get the most care: each test tells apart acting on
 * the link and acting on what it leads to.
 */
#include "platform/file_handle.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "platform/file_system.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik::platform {
namespace {

namespace fs = std::filesystem;

// Returns the first error of creating, writing or closing, or an empty code when all three
// succeed. Closing explicitly lets a failure at that point be reported too.
std::error_code create_and_write(const fs::path& path, const CreateOptions& options, std::string_view bytes) {
  auto file = FileHandle::create(path, options);
  if (!file) return file.error();
  if (auto error = file->write_all(bytes)) return error;
  return file->close();
}

TEST(FileHandle, CreateTreatsAnExistingFileAsAsked) {
  struct Case {
    const char* name;
    CreateOptions options;
    std::error_code error;
    // What the file "f", which starts as "old", must hold afterwards.
    std::string after;
  };
  const Case cases[] = {
      {"truncate", {.existing = ExistingFile::Truncate}, {}, "new"},
      {"append", {.existing = ExistingFile::Append}, {}, "oldnew"},
      {"refuse (exclusive)",
       {.existing = ExistingFile::Refuse},
       std::make_error_code(std::errc::file_exists),
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::write_file(dir / "f", "old");
    // The kind of failure: Windows reports its own codes.
    EXPECT_EQ(create_and_write(dir / "f", c.options, "new").default_error_condition(),
              c.error.default_error_condition());
    EXPECT_EQ(test::read_file(dir / "f"), c.after);
    // Without a file there, every way creates one.
    EXPECT_FALSE(create_and_write(dir / "g", c.options, "new"));
    EXPECT_EQ(test::read_file(dir / "g"), "new");
  }
}

TEST(FileHandle, ALinkAtTheNameIsFollowedOnlyWhenAllowed) {
  test::TempDir dir;
  test::write_file(dir / "real", "real");
  fs::create_symlink(dir / "real", dir / "link");
  // Refusing to follow the link fails before anything is written, so the target keeps its text.
  // With default options the same name leads to the target, whose old text is replaced whole.
  EXPECT_EQ(create_and_write(dir / "link", {.follow_link = false}, "x"),
            std::make_error_code(std::errc::too_many_symbolic_link_levels));
  EXPECT_EQ(test::read_file(dir / "real"), "real");
  EXPECT_FALSE(create_and_write(dir / "link", {}, "through"));
  EXPECT_EQ(test::read_file(dir / "real"), "through");
}

TEST(FileHandle, ReadsFromThePositionOrFromAnOffsetAndSyncs) {
  test::TempDir dir;
  test::write_file(dir / "f", "0123456789");
  auto file = FileHandle::open_read(dir / "f");
  ASSERT_TRUE(file);
  std::array<char, 4> buffer{};
  ASSERT_EQ(file->read_at(buffer, 6), 4u);
  EXPECT_EQ(std::string_view(buffer.data(), 4), "6789");
  ASSERT_EQ(file->read(buffer), 4u);  // read_at left the position alone
  EXPECT_EQ(std::string_view(buffer.data(), 4), "0123");
  // Offset 10 is the end of this ten-byte file: reading there gives zero bytes, not an error.
  ASSERT_EQ(file->read_at(buffer, 10), 0u);
  EXPECT_FALSE(file->sync());

  // Moving hands the open file over, so the source must report itself closed.
  FileHandle moved = std::move(*file);
  EXPECT_FALSE(file->is_open());
  EXPECT_TRUE(moved.is_open());
  EXPECT_FALSE(moved.close());
  EXPECT_FALSE(moved.close()) << "closing twice is harmless";

  EXPECT_EQ(FileHandle::open_read(dir / "missing").error(), std::errc::no_such_file_or_directory);
}

TEST(FileSystem, EntryStatusAndRemoveFile) {
  test::TempDir dir;
  test::write_file(dir / "f", "12345");
  fs::create_directory(dir / "d");
  EXPECT_EQ(entry_status(dir / "f")->kind, EntryKind::File);
  EXPECT_EQ(entry_status(dir / "f")->size, 5u);
  EXPECT_EQ(entry_status(dir / "d")->kind, EntryKind::Folder);
  EXPECT_FALSE(entry_status(dir / "none"));

  // A true value is an error here: the call refuses even an empty folder.
  EXPECT_TRUE(remove_file(dir / "d")) << "a folder is never removed";
  EXPECT_TRUE(fs::exists(dir / "d"));
  EXPECT_FALSE(remove_file(dir / "f"));
  EXPECT_FALSE(fs::exists(dir / "f"));
}

TEST(FileSystem, ALinkIsDescribedAndRemovedAsALink) {
  test::TempDir dir;
  test::write_file(dir / "f", "12345");
  fs::create_symlink(dir / "f", dir / "l");
  // By default the status follows the link to the file; passing false describes the link itself.
  EXPECT_EQ(entry_status(dir / "l")->kind, EntryKind::File);
  EXPECT_EQ(entry_status(dir / "l", false)->kind, EntryKind::Link);
  EXPECT_FALSE(remove_file(dir / "l"));
  // This existence check follows links, but the target is still there, so a false answer shows
  // that the link itself is gone.
  EXPECT_FALSE(fs::exists(dir / "l"));
  EXPECT_TRUE(fs::exists(dir / "f")) << "removing a link leaves its target";
}

// A folder link (on Windows a reparse point: a symbolic link or a junction)
// is listed as a link, resolved to where it leads, and never walked into by a
// removal: what it leads to stays whole.
TEST(FileSystem, AFolderLinkIsListedAsALinkAndNeverWalkedInto) {
  test::TempDir dir;
  test::write_file(dir / "outside/favourite.jar", "mine");
  test::write_file(dir / "tree/inner/file", "x");
  // The link sits two levels down, so the removal meets it in the middle of its walk and not as
  // the path it was given.
  test::make_folder_link(dir / "outside", dir / "tree/inner/link");

  const auto entries = list_folder(dir / "tree/inner");
  ASSERT_TRUE(entries);
  // Gathered in a map so that the order of the listing does not matter.
  std::map<std::string, EntryKind> kinds;
  for (const auto& entry : *entries) kinds[entry.name.generic_string()] = entry.kind;
  EXPECT_EQ(kinds, (std::map<std::string, EntryKind>{{"file", EntryKind::File}, {"link", EntryKind::Link}}));
  EXPECT_EQ(entry_status(dir / "tree/inner/link", false)->kind, EntryKind::Link);
  EXPECT_EQ(final_path(dir / "tree/inner/link"), final_path(dir / "outside"));
  EXPECT_FALSE(list_folder(dir / "missing"));

  const auto removed = remove_tree(dir / "tree");
  // Where links are entries of their own, the whole tree goes, link included. Elsewhere the
  // removal has to report an error. In both cases the file outside must survive.
  if (test::links_are_entries_of_their_own()) {
    EXPECT_FALSE(removed) << removed.message();
    EXPECT_FALSE(entry_status(dir / "tree", false));
  } else {
    EXPECT_TRUE(removed) << "the system hands the link's target, which is never removed in its place";
  }
  EXPECT_EQ(test::read_file(dir / "outside/favourite.jar"), "mine");
}

// Replacing works from file to file only. A folder onto a file and a file onto a folder both fail,
// and each time source and target are checked to be still in place.
TEST(RenameReplacing, AFileReplacesAFileButNeverAFolderAFileOrAFileAFolder) {
  test::TempDir dir;
  test::write_file(dir / "new", "new");
  test::write_file(dir / "old", "old");
  ASSERT_FALSE(rename_replacing(dir / "new", dir / "old"));
  EXPECT_EQ(test::read_file(dir / "old"), "new");
  EXPECT_FALSE(fs::exists(dir / "new"));

  fs::create_directory(dir / "folder");
  EXPECT_TRUE(rename_replacing(dir / "folder", dir / "old"));
  EXPECT_EQ(test::read_file(dir / "old"), "new") << "the file stays";
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(rename_replacing(dir / "old", dir / "folder"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_EQ(test::read_file(dir / "old"), "new");

  // A missing source is the system's own "not there".
  const auto error = rename_replacing(dir / "missing", dir / "old");
  // Opening the same missing path supplies the expected code, so the test need not spell out each
  // system's value.
  const auto missing = FileHandle::open_read(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error, missing.error());
}

}  // namespace
}  // namespace zelvik::platform
