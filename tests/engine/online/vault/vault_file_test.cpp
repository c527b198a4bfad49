/*
 * Exercises the store file on its own, with no keys or encryption: how its text is classified on
 * reading and how it is replaced on writing. parse_vault turns a path and a flag for the mask key
 * into a kind, together with the items or the older object. write_vault_file goes the other way:
 * it writes one line of JSON to a temporary beside the store and renames that over it. Tests that
 * must see or count these steps swap single functions in VaultFileSeams, and each test works in
 * its own TempDir.
 */
#include "engine/online/vault/vault_file.hpp"

#include <gtest/gtest.h>

#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// Only the owner may read or write the store. Windows has no such mode bits:
// there the store is private by its folder, the user's own application data.
void expect_owner_only(const std::filesystem::path& path) {
#ifdef _WIN32
  (void)path;
#else
  // perms::mask also covers the set-id and sticky bits, so the mode must be exactly 0600: an extra
  // bit fails as surely as a missing one.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
}

// Nested deeper than any store is written, yet within what a stack survives
// only when the reader refuses it before copying it level by level.
std::string deeply_nested_item(size_t levels) {
  // Two levels give {"items":{"a":[[]]},"v":2}: valid JSON of the current shape, so the depth
  // alone can be the reason to refuse it.
  return R"({"items":{"a":)" + std::string(levels, '[') + std::string(levels, ']') + R"(},"v":2})";
}

// Current needs the integer 2 under v, so "2", 2.0, 1 and -2 are all Corrupt, while items may even
// be [1] at this stage. The flag matters for the older object: {"zelvik:session":"0aff"} is Legacy
// with a mask key and Corrupt without one. One value that is not hex, such as "0g" or 5, spoils
// the whole object.
TEST(ParseVault, ClassifiesEveryShapeOfStore) {
  const std::string deep = deeply_nested_item(200000);
  const struct {
    std::string content;
    bool mask_key;
    VaultLoadKind kind;
  } cases[] = {
      {"", false, VaultLoadKind::Empty},
      {"   ", false, VaultLoadKind::Empty},
      {"\n\t ", true, VaultLoadKind::Empty},
      {R"({"v":2})", false, VaultLoadKind::Current},
      {R"({"items":{"a":{"c":"00","n":"11"}},"v":2})", false, VaultLoadKind::Current},
      {R"({"items":[1],"v":2})", false, VaultLoadKind::Current},
      {R"({"v":"2"})", true, VaultLoadKind::Corrupt},
      {R"({"v":1})", true, VaultLoadKind::Corrupt},
      {R"({"v":2.0})", true, VaultLoadKind::Corrupt},
      {R"({"v":-2})", true, VaultLoadKind::Corrupt},
      {"{}", true, VaultLoadKind::Corrupt},
      {"x", true, VaultLoadKind::Corrupt},
      {"[]", true, VaultLoadKind::Corrupt},
      {R"({"v":2} x)", true, VaultLoadKind::Corrupt},
      {"\xEF\xBB\xBF{\"v\":2}", true, VaultLoadKind::Corrupt},
      {"{\"a\":\"\xff\"}", true, VaultLoadKind::Corrupt},
      {R"({"zelvik:session":"0aff"})", true, VaultLoadKind::Legacy},
      {R"({"zelvik:session":"0aff"})", false, VaultLoadKind::Corrupt},
      {R"({"zelvik:session":"0g"})", true, VaultLoadKind::Corrupt},
      {R"({"zelvik:session":5})", true, VaultLoadKind::Corrupt},
      {R"({"zelvik:session":"0aff","items":"00"})", true, VaultLoadKind::Corrupt},
      {R"(["0aff","0b0c"])", true, VaultLoadKind::Corrupt},
      {R"(["0aff"])", false, VaultLoadKind::Corrupt},
      {deep, false, VaultLoadKind::Corrupt},
  };
  TempDir dir;
  for (const auto& c : cases) {
    write_file(dir / "secrets.bin", c.content);
    // The deep case is over 400,000 characters long, so a failure prints only the first 80.
    EXPECT_EQ(parse_vault(dir / "secrets.bin", c.mask_key).kind, c.kind)
        << c.content.substr(0, 80) << " key " << c.mask_key;
  }
}

TEST(ParseVault, KeepsTheItemsAndTheOlderObject) {
  TempDir dir;
  write_file(dir / "secrets.bin", R"({"items":{"b":{"c":"00"},"a":{"n":"11"}},"v":2})");
  auto current = parse_vault(dir / "secrets.bin", false);
  ASSERT_EQ(current.kind, VaultLoadKind::Current);
  // Dumping through nlohmann::json sorts the keys, so the text can be compared whole although the
  // file lists b before a.
  EXPECT_EQ(nlohmann::json(current.items).dump(), R"({"a":{"n":"11"},"b":{"c":"00"}})");

  // An empty name and an empty value both belong to a valid older object: no hex digits simply
  // mean no bytes.
  write_file(dir / "secrets.bin", R"({"x":"0aff","":""})");
  auto legacy = parse_vault(dir / "secrets.bin", true);
  ASSERT_EQ(legacy.kind, VaultLoadKind::Legacy);
  EXPECT_EQ(nlohmann::json(legacy.legacy).dump(), R"({"":"","x":"0aff"})");
}

TEST(ParseVault, MissingIsEmptyButUnreadableIsCorrupt) {
  TempDir dir;
  EXPECT_EQ(parse_vault(dir / "secrets.bin", true).kind, VaultLoadKind::Empty);
  // A folder under the store's name exists but cannot be read as a file. It must not pass for
  // Empty, because a store taken for empty may be written over.
  std::filesystem::create_directory(dir / "secrets.bin");
  EXPECT_EQ(parse_vault(dir / "secrets.bin", true).kind, VaultLoadKind::Corrupt);
}

TEST(WriteVaultFile, WritesOneCompactPrivateLineAndNoTemporary) {
  TempDir dir;
  // Neither folder exists yet, so the write has to create the whole chain.
  const auto path = dir / "new" / "folder" / "secrets.bin";
  VaultItems items;
  items["a"] = nlohmann::json{{"n", "00112233445566778899aabb"}, {"c", "0123456789abcdef"}};
  ASSERT_TRUE(write_vault_file(path, items));
  // Comparing the whole file also rules out spaces and a final newline. The keys come out sorted:
  // n was put in first above, yet c leads here.
  EXPECT_EQ(read_file(path),
            R"({"items":{"a":{"c":"0123456789abcdef","n":"00112233445566778899aabb"}},"v":2})");
  expect_owner_only(path);
  EXPECT_FALSE(std::filesystem::exists(dir / "new" / "folder" / "secrets.bin.tmp"));
}

// What is renamed onto the store is on the disk already: a crash right after
// the rename never leaves an empty store in place of the sign-in.
TEST(WriteVaultFile, TheNewStoreIsFlushedBeforeItsRename) {
  TempDir dir;
  std::vector<std::string> steps;
  VaultFileSeams seams = VaultFileSeams::real();
  // The step is recorded first and then really done, so the rename that follows has a temporary to
  // move.
  seams.write = [&](const std::filesystem::path& path, std::string_view bytes, const FileWriteMode& mode) {
    steps.push_back("write " + path.filename().string() + (mode.flush ? ", flushed" : ", not flushed"));
    return VaultFileSeams::real().write(path, bytes, mode);
  };
  seams.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    steps.push_back("rename " + from.filename().string() + " → " + to.filename().string());
    return real_rename(from, to);
  };
  ASSERT_TRUE(write_vault_file(dir / "secrets.bin", {}, seams));
  // Equality of the whole list proves the order and also that there was exactly one write and one
  // rename.
  EXPECT_EQ(steps, (std::vector<std::string>{"write secrets.bin.tmp, flushed", "rename secrets.bin.tmp → secrets.bin"}));
}

TEST(WriteVaultFile, ReplacesAnOpenModeFileWithAPrivateOne) {
  TempDir dir;
  write_file(dir / "secrets.bin", "old");
  std::filesystem::permissions(dir / "secrets.bin", std::filesystem::perms::all);
  // The old text is no valid store, yet the write succeeds: write_vault_file does not judge what
  // it replaces. A caller that must spare an unreadable store has to check that beforehand.
  ASSERT_TRUE(write_vault_file(dir / "secrets.bin", {}));
  EXPECT_EQ(read_file(dir / "secrets.bin"), R"({"items":{},"v":2})");
  expect_owner_only(dir / "secrets.bin");
}

TEST(WriteVaultFile, GivesUpAfterFiveRenamesAndRemovesTheTemporary) {
  TempDir dir;
  // A folder in the store's place: every rename onto it fails.
  std::filesystem::create_directories(dir / "secrets.bin" / "inside");
  std::vector<std::chrono::milliseconds> pauses;
  int renames = 0;
  VaultFileSeams seams = VaultFileSeams::real();
  seams.rename = [&](const std::filesystem::path& from, const std::filesystem::path& to) {
    ++renames;
    return real_rename(from, to);
  };
  // Pauses are noted instead of slept, which spares the test 25 + 50 + 100 + 200 = 375 ms.
  seams.sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(pause); };

  const auto written = write_vault_file(dir / "secrets.bin", {}, seams);
  ASSERT_FALSE(written);
  // Only the start and the end of the message are compared, because the system's own wording
  // stands between them. The bracket opened here is closed by the second one in refusal.
  EXPECT_TRUE(written.error().starts_with("не удалось сохранить вход на диск ("));
  // The system's refusal of a file over a folder: access denied on Windows.
#ifdef _WIN32
  const std::string refusal = " (os error 5))";
#else
  const std::string refusal = " (os error 21))";
#endif
  EXPECT_TRUE(written.error().ends_with(
      refusal + " — проверь, что папка лаунчера доступна для записи и её не блокирует антивирус"))
      << written.error();
  EXPECT_EQ(renames, 5);
  using std::chrono::milliseconds;
  // Five attempts have four gaps, each twice as long as the one before; there is no pause after
  // the last failure.
  EXPECT_EQ(pauses, (std::vector{milliseconds(25), milliseconds(50), milliseconds(100), milliseconds(200)}));
  EXPECT_FALSE(std::filesystem::exists(dir / "secrets.bin.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "secrets.bin" / "inside"));
}

TEST(WriteVaultFile, AFailedTemporaryLeavesTheStoreAsItWas) {
  TempDir dir;
  write_file(dir / "secrets.bin", "before");
  // A folder under the temporary's name makes the very first write fail, so the rename onto the
  // store is never a way to lose its content.
  std::filesystem::create_directory(dir / "secrets.bin.tmp");
  const auto written = write_vault_file(dir / "secrets.bin", {});
  ASSERT_FALSE(written);
  EXPECT_EQ(read_file(dir / "secrets.bin"), "before");
}

}  // namespace
}  // namespace zelvik
