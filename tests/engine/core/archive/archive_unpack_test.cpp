/*
 * Checks unpacking on real temporary folders, running most tests once for ZIP and once for gzipped
 * tar from the same list of entries. A test writes an archive, unpacks it into a destination that
 * may already hold files, then compares the resulting tree and the exact error text. Failures that
 * a real disk will not give on demand are injected through UnpackSeams, whose replacements pass
 * other calls on to the real functions. Two rules recur: nothing lands outside the destination,
 * and a failed call leaves only what was there before, unless the removal itself fails.
 */
#include "engine/core/archive/archive_unpack.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "support/files/archive_fixtures.hpp"
#include "engine/core/archive/unpack_session.hpp"
#include "engine/core/fs/io_error.hpp"
#include "platform/file_handle.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::ArchiveEntry;
using test::file_entry;
using test::folder_entry;
using test::symlink_entry;
using test::tree_of;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

enum class Format { Zip, TarGz };

// One entry list serves both formats, so a test's expectations need no branch by format; the tar
// is built whole and then compressed.
std::string archive_bytes(Format format, const std::vector<ArchiveEntry>& entries) {
  return format == Format::Zip ? test::zip_bytes(entries) : test::gzip_bytes(test::tar_bytes(entries));
}

// A runtime archive as Java vendors ship it: one top-level folder.
const std::vector<ArchiveEntry> kRuntime = {
    folder_entry("jdk-17.0.15+6-jre/"),
    folder_entry("jdk-17.0.15+6-jre/bin/"),
    file_entry("jdk-17.0.15+6-jre/bin/java", "#!java", 0755),
    file_entry("jdk-17.0.15+6-jre/lib/jspawnhelper", "helper", 04755),
    file_entry("jdk-17.0.15+6-jre/release", "JAVA_VERSION=\"17\"", 0644),
};

// Used both for the errors the seams return and for the expected texts, so the two come from the
// same category and read alike.
std::error_code error_of(int code) { return {code, std::generic_category()}; }

// Both formats go through unpack_archive, which picks the reader by content:
// the archive's name says nothing.
class ArchiveUnpackTest : public ::testing::TestWithParam<Format> {
 protected:
  void write(const std::vector<ArchiveEntry>& entries) {
    test::write_file(archive, archive_bytes(GetParam(), entries));
  }
  Status unpack(const UnpackSeams& seams = {}) { return unpack_archive(archive, dest, seams); }

  // Must stay above archive and dest: members are initialised in the order of declaration, and
  // both paths are built from it. dest is only named here, not created, so a test can tell that a
  // failed call left no folder behind.
  test::TempDir dir;
  fs::path archive = dir / "runtime.archive";
  fs::path dest = dir / "dest";
};

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveUnpackTest, ::testing::Values(Format::Zip, Format::TarGz),
                         [](const auto& info) { return info.param == Format::Zip ? "Zip" : "TarGz"; });

TEST_P(ArchiveUnpackTest, RuntimeLandsBelowItsTopFolderAndStaysExecutable) {
  write(kRuntime);
  ASSERT_TRUE(unpack()) << unpack().error();
  EXPECT_THAT(tree_of(dest), ElementsAre("bin", "bin/java", "lib", "lib/jspawnhelper", "release"));
  EXPECT_EQ(test::read_file(dest / "bin/java"), "#!java");
  // Files carry no execute bits on Windows: a program is one by its name.
#ifndef _WIN32
  const auto java = fs::status(dest / "bin/java").permissions();
  EXPECT_NE(java & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(java & fs::perms::others_exec, fs::perms::none);
  // Packed as 04755: the execute bits of 0755 survive, while the setuid bit 04000 must be dropped.
  const auto helper = fs::status(dest / "lib/jspawnhelper").permissions();
  EXPECT_NE(helper & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(helper & fs::perms::set_uid, fs::perms::none) << "an archive never makes setuid files";
  EXPECT_EQ(fs::status(dest / "release").permissions() &
                (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);
#endif
}

TEST_P(ArchiveUnpackTest, NamesThatLeaveTheDestinationAreSkipped) {
  // beside-top.txt would not leave the destination, but it has no top folder to lose, so it is
  // skipped like the others. top/ok.txt is the one file that lands, as ok.txt.
  write({
      file_entry("../evil.txt", "x"),
      file_entry("/abs.txt", "x"),
      file_entry("C:/drive.txt", "x"),
      file_entry("top/../../climb.txt", "x"),
      file_entry("top/sub/../../../climb2.txt", "x"),
      file_entry("beside-top.txt", "x"),
      folder_entry("top/"),
      file_entry("top/ok.txt", "ok"),
  });
  ASSERT_TRUE(unpack()) << unpack().error();
  // The listing starts one level above dest, so a file that climbed out by a single step would
  // show up here.
  EXPECT_THAT(tree_of(dir.path()), ElementsAre("dest", "dest/ok.txt", "runtime.archive"));
  // Without its top folder the name is ../../climb.txt, which from dest leads two levels up, to
  // the parent of dir, where the listing above does not reach.
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "climb.txt"));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "climb2.txt"));
}

// What sits at an entry's place is replaced; a link there (to a file inside
// the destination) is replaced itself, never written through.
TEST_P(ArchiveUnpackTest, AnEntryReplacesAFileOrALinkInItsPlace) {
  fs::create_directories(dest / "bin");
  test::write_file(dest / "bin/java", "old java");
  test::write_file(dest / "mine.txt", "mine");
  fs::create_symlink(dest / "mine.txt", dest / "release");
  write(kRuntime);
  ASSERT_TRUE(unpack()) << unpack().error();
  EXPECT_EQ(test::read_file(dest / "bin/java"), "#!java");
  EXPECT_FALSE(fs::is_symlink(dest / "release"));
  EXPECT_EQ(test::read_file(dest / "release"), "JAVA_VERSION=\"17\"");
  // Had release been written through the link, this file would now hold the JAVA_VERSION text.
  EXPECT_EQ(test::read_file(dest / "mine.txt"), "mine");
}

// Links are never created: a link inside the destination could be turned into
// a way out by a later entry, and a runtime needs none of them to start.
TEST_P(ArchiveUnpackTest, SymbolicLinksAreNeverCreated) {
  const auto outside = dir / "outside";
  fs::create_directory(outside);
  write({
      file_entry("top/release", "r"),
      symlink_entry("top/out", outside.string()),
      symlink_entry("top/up", "../.."),
      symlink_entry("top/inside", "release"),
      file_entry("top/out/evil.txt", "x"),
      file_entry("top/up/evil.txt", "x"),
  });
  ASSERT_TRUE(unpack()) << unpack().error();
  // out and up are ordinary folders, made because a later entry puts evil.txt below each. inside
  // had only its link entry, so nothing of that name appears.
  EXPECT_THAT(tree_of(dest), ElementsAre("out", "out/evil.txt", "release", "up", "up/evil.txt"));
  EXPECT_THAT(tree_of(outside), IsEmpty());
}

TEST_P(ArchiveUnpackTest, LinkAlreadyInTheDestinationIsNotFollowed) {
  const auto outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(dest);
  test::make_folder_link(outside, dest / "escape");
  write({file_entry("top/escape/evil.txt", "x"), file_entry("top/ok.txt", "ok")});
  ASSERT_TRUE(unpack()) << unpack().error();
  EXPECT_THAT(tree_of(outside), IsEmpty());
  // The link that was there stays, shown with an @, and the entry below it is skipped without an
  // error: ok.txt, which comes after it, still lands.
  EXPECT_THAT(tree_of(dest), ElementsAre("escape@", "ok.txt"));
}

// The failures root never meets come through the seams; each one takes back
// every file and folder the call made and leaves what was there before.
TEST_P(ArchiveUnpackTest, FailedWriteTakesBackEverythingItMade) {
  struct Case {
    const char* name;
    UnpackSeams seams;
    int error;
  };
  int writes = 0;  // bin/java is written first, lib/jspawnhelper second
  const std::vector<Case> cases = {
      {"full disk",
       {.write_all =
            [&](platform::NativeFile fd, std::span<const char> bytes) {
              // The second call fails before writing anything, when bin/java is already on disk,
              // so there is something to take back.
              return ++writes == 2 ? error_of(ENOSPC) : real_write_all(fd, bytes);
            }},
       ENOSPC},
      {"refused file",
       {.create_file = [](const fs::path& file, unsigned mode) -> std::expected<platform::NativeFile, std::error_code> {
         if (file.filename() == "jspawnhelper") return std::unexpected(error_of(EACCES));
         return real_create_file(file, mode);
       }},
       EACCES},
  };
  write(kRuntime);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The seam holds the counter by reference, so it must start from zero for the call numbers to
    // match the files.
    writes = 0;
    fs::remove_all(dest);
    // dest exists before the call, so the clean-up has to spare the folder itself as well as
    // keep.txt, while bin and lib, made by the call, must go.
    fs::create_directories(dest);
    test::write_file(dest / "keep.txt", "mine");
    auto result = unpack(c.seams);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), io_error_text("Распаковка", dest / "lib" / "jspawnhelper", error_of(c.error)));
    EXPECT_THAT(tree_of(dest), ElementsAre("keep.txt"));
  }
}

TEST_P(ArchiveUnpackTest, CleanUpThatCannotRemoveAFileNamesIt) {
  write(kRuntime);
  // The first seam makes the unpacking fail after bin/java is written; the second then keeps the
  // clean-up from removing that file.
  UnpackSeams seams{
      .create_file = [](const fs::path& file, unsigned mode) -> std::expected<platform::NativeFile, std::error_code> {
        if (file.filename() == "jspawnhelper") return std::unexpected(error_of(ENOSPC));
        return real_create_file(file, mode);
      },
      .remove =
          [](const fs::path& path) {
            return path.filename() == "java" ? error_of(EBUSY) : real_remove_path(path);
          },
  };
  auto result = unpack(seams);
  ASSERT_FALSE(result);
  // The failure that stopped the unpacking comes first and is not replaced by EBUSY; the file left
  // behind is added after it.
  EXPECT_EQ(result.error(), io_error_text("Распаковка", dest / "lib" / "jspawnhelper", error_of(ENOSPC)) +
                                " (не всё распакованное удалось убрать — удали вручную: " +
                                display_path(path_text(dest / "bin" / "java")) + ")");
  // bin remains because java is still inside it.
  EXPECT_THAT(tree_of(dest), ElementsAre("bin", "bin/java"));
}

TEST_P(ArchiveUnpackTest, FolderThatCannotBeMadeStopsAndCleansUp) {
  // top/a lands as a plain file, so the folder that a/b.txt needs cannot be made in its place.
  // Unlike a link in the way, this is an error and not a skipped entry.
  write({file_entry("top/first.txt", "1"), file_entry("top/a", "file"), file_entry("top/a/b.txt", "x")});
  auto result = unpack();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("Распаковка: "));
  EXPECT_THAT(result.error(), ::testing::EndsWith(display_path(path_text(dest / "a"))));
  // dest was made by this call, so it goes too, along with first.txt and a.
  EXPECT_FALSE(fs::exists(dest));
}

TEST_P(ArchiveUnpackTest, ArchiveThatIsNotOneIsDamaged) {
  // The tar.gz text begins with gzip's two signature bytes, so it looks like gzip by content and
  // fails only when read further.
  test::write_file(archive, GetParam() == Format::Zip ? "just some text\n" : "\x1f\x8b junk");
  auto result = unpack();
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error(), ::testing::StartsWith("Архив повреждён: "));
  EXPECT_FALSE(fs::exists(dest));
}

TEST(ArchiveUnpack, MissingArchiveIsAnIoError) {
  test::TempDir dir;
  // The system's own answer to opening a missing file.
  const auto missing = platform::FileHandle::open_read(dir / "gone.zip");
  ASSERT_FALSE(missing);
  // The three functions share one signature, which lets the loop hold them as pointers. Default
  // arguments do not carry over to a pointer, so the empty seams are passed explicitly.
  for (auto unpack : {unpack_zip, unpack_tar_gz, unpack_archive}) {
    auto result = unpack(dir / "gone.zip", dir / "dest", {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), io_error_text("Распаковка", dir / "gone.zip", missing.error()));
  }
}

TEST(ArchiveUnpack, DeclaredSumUpTo32GiBIsAllowedAndSaturates) {
  EXPECT_TRUE(check_declared_total(kUnpackSizeLimit));
  // The limit itself is allowed and one byte more is refused. Rounded to a tenth, both sizes in
  // the message read 32.0.
  auto over = check_declared_total(kUnpackSizeLimit + 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(),
            "Архив распаковывается в 32.0 ГБ — больше предела 32.0 ГБ. Распаковку не начинали: "
            "проверь, что выбран нужный файл");
  // Plain addition would wrap round to 3, and a sum that small would pass the limit check.
  EXPECT_EQ(add_declared_size(UINT64_MAX - 1, 5), UINT64_MAX);
  // Here wrapping would give 0; held at the maximum, the sum is still refused.
  EXPECT_FALSE(check_declared_total(add_declared_size(UINT64_MAX, 1)));
}

}  // namespace
}  // namespace zelvik
