/*
 * Tests how old-style native libraries are fetched, unpacked into one flat folder and then skipped
 * on later runs. install_natives downloads the jars, compares a stamp file in the folder with text
 * made from the list, and unpacks only when they differ or a file check is running. The stamp
 * records that the whole set was unpacked, so it must be absent when any jar was missing. The
 * tests see this through progress events and the names in the folder.
 */
#include "engine/game/install/natives.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/archive_fixtures.hpp"
#include "support/files/temp_dir.hpp"
#include "support/services/vendor_mirror.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RecordingEventSink;
using test::TempDir;
using test::VendorMirror;

// Two jars share the range from 45 to 48, so the first gives 45 + 3 / 2 = 46.5. These events
// appear even when both jars are already on disk.
const std::vector<std::string> kFetched{"files 46.5 Нативные библиотеки…", "files 48.0 Нативные библиотеки…"};
const std::string kUnpacking = "files 48.0 Распаковываем нативные библиотеки…";

std::vector<NativeLibrary> linux_natives(const VendorMirror& mirror, const fs::path& game) {
  auto selection = select_libraries(mirror.description(), game / "libraries", kLinuxPlatform);
  EXPECT_TRUE(selection) << selection.error();
  return selection ? selection->natives : std::vector<NativeLibrary>{};
}

// A missing folder gives the same empty list as an empty one. Names are sorted because directory
// iteration has no fixed order, and subfolders are listed but not entered.
std::vector<std::string> files_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// Must stay in sorted order to match files_in. Tests also rely on index 1 being the jinput
// library.
const std::vector<std::string> kUnpacked{
    ".zelvik-natives",
    "libjinput-platform-2.0.5-natives-linux.so",
    "liblwjgl-platform-2.9.1-natives-linux.so",
};

TEST(Natives, UnpackedOnceThenSkippedUntilAFileCheck) {
  VendorMirror mirror("1.7.10");
  TempDir game;
  const fs::path natives_dir = game / "versions/1.7.10/natives";
  auto natives = linux_natives(mirror, game.path());
  ASSERT_EQ(natives.size(), 2u);

  RecordingEventSink cold;
  install_natives(natives, natives_dir, cold);
  std::vector<std::string> unpacking = kFetched;
  unpacking.push_back(kUnpacking);
  EXPECT_EQ(cold.progress(), unpacking);
  EXPECT_EQ(files_in(natives_dir), kUnpacked);
  EXPECT_EQ(test::read_file(natives_dir / utf8_path(kNativesStampFile)), natives_stamp_text(natives));

  // Removes an unpacked file but leaves the stamp. The next run trusts the stamp without looking
  // at the files, so the library stays missing until the file check below unpacks everything
  // again.
  fs::remove(natives_dir / utf8_path(kUnpacked[1]));
  RecordingEventSink warm;
  install_natives(natives, natives_dir, warm);
  EXPECT_EQ(warm.progress(), kFetched);
  EXPECT_FALSE(fs::exists(natives_dir / utf8_path(kUnpacked[1])));

  RecordingEventSink checking;
  {
    VerifyInProgressGuard verifying;
    install_natives(natives, natives_dir, checking);
  }
  EXPECT_EQ(checking.progress(), unpacking);
  EXPECT_EQ(files_in(natives_dir), kUnpacked);
}

// A jar missing at one launch must not leave a stamp that makes every later
// launch skip the extraction.
TEST(Natives, MissingJarLeavesNoStampSoTheNextInstallationUnpacksIt) {
  VendorMirror mirror("1.7.10");
  TempDir game;
  const fs::path natives_dir = game / "versions/1.7.10/natives";
  auto natives = linux_natives(mirror, game.path());
  const std::string lwjgl = natives[0].download.url;
  // Pins which jar comes first, because the expectations below need the lwjgl one to fail and the
  // jinput one to arrive.
  ASSERT_NE(lwjgl.find("lwjgl-platform"), std::string::npos);
  // A stamp that matches no list. It has to be gone after the incomplete run, not merely left
  // unrenewed.
  test::write_file(natives_dir / utf8_path(kNativesStampFile), "an old stamp");

  mirror.set_status(lwjgl, 404);
  RecordingEventSink first;
  install_natives(natives, natives_dir, first);
  EXPECT_EQ(first.progress().back(), kUnpacking);
  // The jar that did arrive is still unpacked; only the stamp is withheld.
  EXPECT_EQ(files_in(natives_dir), std::vector<std::string>{kUnpacked[1]});

  // Status 0 restores the mirror's normal answer, as the complete second run shows.
  mirror.set_status(lwjgl, 0);
  RecordingEventSink second;
  install_natives(natives, natives_dir, second);
  EXPECT_EQ(second.progress().back(), kUnpacking);
  EXPECT_EQ(files_in(natives_dir), kUnpacked);
}

TEST(Natives, NoOldStyleNativesMeansNoStep) {
  VendorMirror mirror("1.20.1");
  TempDir game;
  auto natives = linux_natives(mirror, game.path());
  EXPECT_TRUE(natives.empty());
  RecordingEventSink sink;
  install_natives(natives, game / "natives", sink);
  EXPECT_TRUE(sink.progress().empty());
  // With nothing to install the function returns before creating the folder.
  EXPECT_FALSE(fs::exists(game / "natives"));
}

TEST(Natives, EntriesThatAreUnpacked) {
  TempDir folder;
  const fs::path jar = folder / "natives.jar";
  std::vector<test::ArchiveEntry> entries;
  // Only entries ending in .dll, .so, .dylib or .jnilib are unpacked, in lower case and with a
  // name before the suffix, so "b.DLL", ".dll" and "g.so.1" are left out. Folders are dropped from
  // the path: "deep/er/d.so" becomes "d.so", and a backslash also separates, so "..\h.so" lands in
  // the output folder as "h.so".
  for (const char* name :
       {"META-INF/a.dll", "lib/", "readme.txt", "x64/.dll", "x64/b.DLL", "x64/b.dll", "skip/c.dll",
        "skipped.dll", "deep/er/d.so", "e.dylib", "f.jnilib", "g.so.1", "..\\h.so"}) {
    entries.push_back(std::string_view(name).ends_with('/')
                          ? test::folder_entry(name)
                          : test::file_entry(name, std::string("bytes of ") + name));
  }
  test::write_file(jar, test::zip_bytes(entries));
  const fs::path out = folder / "natives";
  // Exclusions are plain prefixes with trailing slashes removed: "skip//" acts as "skip" and so
  // drops "skipped.dll" as well as "skip/c.dll". The number 7 is not a string and is ignored.
  EXPECT_TRUE(extract_natives(jar, out, json{{"exclude", {"META-INF/", "skip//", 7}}}));
  EXPECT_EQ(files_in(out), (std::vector<std::string>{"b.dll", "d.so", "e.dylib", "f.jnilib", "h.so"}));
  EXPECT_EQ(test::read_file(out / "b.dll"), "bytes of x64/b.dll");

  // An empty exclude string leaves nothing to unpack; a jar that is no archive fails.
  const fs::path none = folder / "none";
  // The empty string is a prefix of every name, so all entries are excluded, and that still counts
  // as success.
  EXPECT_TRUE(extract_natives(jar, none, json{{"exclude", {""}}}));
  EXPECT_TRUE(files_in(none).empty());
  test::write_file(folder / "broken.jar", "not a zip");
  EXPECT_FALSE(extract_natives(folder / "broken.jar", none, nullptr));
}

TEST(Natives, StampText) {
  NativeLibrary with{.download = {.size = 1, .path = "a/b.jar", .url = "u", .file = "f", .sha1 = "abc"},
                     .extract = nullptr};
  NativeLibrary without{.download = {.size = {}, .path = "c/d.jar", .url = "u", .file = "g", .sha1 = {}},
                        .extract = nullptr};
  const std::string stamp = natives_stamp_text({with, without});
  // One "path:sha1" line for each library, joined without a final newline. A missing digest leaves
  // the part after the colon empty, and size, URL and target file do not enter the stamp.
  EXPECT_EQ(stamp, "a/b.jar:abc\nc/d.jar:");

  TempDir folder;
  EXPECT_FALSE(natives_stamp_matches(folder.path(), stamp, false));
  test::write_file(folder / utf8_path(kNativesStampFile), stamp + "\n");
  // The comparison is exact, so a single added newline makes the stamp stale.
  EXPECT_FALSE(natives_stamp_matches(folder.path(), stamp, false));
  test::write_file(folder / utf8_path(kNativesStampFile), stamp);
  EXPECT_TRUE(natives_stamp_matches(folder.path(), stamp, false));
  // With the last argument true even an identical stamp does not match, which forces unpacking.
  EXPECT_FALSE(natives_stamp_matches(folder.path(), stamp, true));
}

}  // namespace
}  // namespace zelvik
