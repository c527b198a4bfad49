/*
 * Follows the vault key from its first making to later starts, with the keyring and the random
 * source replaced by predictable ones. load_or_make_vault_key tries the blob in the key file
 * first; failing that, it draws 32 bytes, has the protector turn them into a blob and stores that
 * blob only where no file exists yet. When the key cannot be stored, the caller still gets a
 * working key and one warning. KeyFixture records draws, warnings and writes so that each of these
 * paths can be told apart, and the last tests run the platform's real protector.
 */
#include "engine/online/vault/vault_key.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

// A keyring in memory: blobs are "blob-N".
class FakeProtector : public platform::KeyProtector {
 public:
  std::optional<std::string> protect(std::string_view secret) const override {
    if (refuse) return std::nullopt;
    // Discarding moves an entry from kept to discarded, so the sum does not fall and a number is
    // not handed out twice: after blob-0 is discarded, the next one is blob-1. Entries a test puts
    // into kept by hand count too.
    const auto blob = "blob-" + std::to_string(kept.size() + discarded.size());
    kept[blob] = std::string(secret);
    // The hook runs once the blob is kept but before the caller receives it, which is the moment a
    // rival process can slip in its own file.
    if (on_protect) on_protect();
    return blob;
  }
  std::optional<std::string> unprotect(std::string_view blob) const override {
    const auto found = kept.find(std::string(blob));
    if (found == kept.end()) return std::nullopt;
    return found->second;
  }
  void discard(std::string_view blob) const override {
    discarded.push_back(std::string(blob));
    kept.erase(std::string(blob));
  }

  bool refuse = false;
  std::function<void()> on_protect;
  // The protector's methods are const, so what they record has to be mutable.
  mutable std::map<std::string, std::string> kept;
  mutable std::vector<std::string> discarded;
};

// The functions from seams() hold a pointer to this fixture, so it must outlive them. Its counters
// carry over from one seams() call to the next, which lets a test play two starts in a row.
struct KeyFixture {
  FakeProtector protector;
  std::vector<std::string> warnings;
  int draws = 0;
  // Each write of the key file, and whether it was flushed to the disk before it counted.
  std::vector<std::pair<std::filesystem::path, bool>> writes;

  VaultKeySeams seams() {
    // Each draw is one repeated letter, A for the first and B for the second, so a key shows which
    // draw it came from.
    return {&protector, [this](size_t size) { return std::string(size, static_cast<char>('A' + draws++)); },
            [this](std::string_view line) { warnings.emplace_back(line); },
            [this](const std::filesystem::path& path, std::string_view bytes, const FileWriteMode& mode) {
              // The write is noted and then really made, with the mode the code under test asked
              // for.
              writes.emplace_back(path, mode.flush);
              return write_whole_file(path, bytes, mode);
            }};
  }
};

TEST(VaultKey, MakesAKeyOnceAndKeepsOnlyTheBlobOnDisk) {
  TempDir dir;
  KeyFixture f;
  const auto path = dir / "data" / "vault.key";
  const auto key = load_or_make_vault_key(path, f.seams());
  EXPECT_EQ(key, std::string(32, 'A'));
  EXPECT_EQ(read_file(path), "blob-0");
  EXPECT_EQ(f.writes, (std::vector<std::pair<std::filesystem::path, bool>>{{path, true}}));
  // Only its owner reads it (Windows has no mode bits: its folder, the user's
  // own application data, keeps it private there).
#ifndef _WIN32
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::mask,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
#endif
  // A later start reads the same key back and makes nothing new.
  EXPECT_EQ(load_or_make_vault_key(path, f.seams()), key);
  // Still one draw after two loads: the second key came out of the file and not from a new draw.
  EXPECT_EQ(f.draws, 1);
  EXPECT_TRUE(f.warnings.empty());
}

TEST(VaultKey, WithoutAProtectorTheKeyServesThisProcessOnlyAndSaysSo) {
  TempDir dir;
  KeyFixture f;
  // The protector yields no blob, so there is nothing that may be written: the plain key must not
  // reach the disk in its place.
  f.protector.refuse = true;
  const auto key = load_or_make_vault_key(dir / "vault.key", f.seams());
  EXPECT_EQ(key.size(), 32u);
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.key"));
  EXPECT_EQ(f.warnings, std::vector<std::string>{std::string(kProcessKeyLine)});
}

TEST(VaultKey, AFileThatDoesNotOpenIsKeptAndNeverOverwritten) {
  TempDir dir;
  KeyFixture f;
  // The fake keyring has no such blob, so opening it fails just as it would for a blob made by
  // another user.
  write_file(dir / "vault.key", "blob-from-another-user");
  const auto key = load_or_make_vault_key(dir / "vault.key", f.seams());
  EXPECT_EQ(key, std::string(32, 'A'));
  EXPECT_EQ(read_file(dir / "vault.key"), "blob-from-another-user");
  // A new key was drawn and protected before the existing file got in its way. Its blob is of no
  // use without a file naming it, so it must leave the keyring again.
  EXPECT_EQ(f.protector.discarded, std::vector<std::string>{"blob-0"});
  EXPECT_EQ(f.warnings.size(), 1u);
}

TEST(VaultKey, AKeyOfAnotherLengthDoesNotCount) {
  TempDir dir;
  KeyFixture f;
  // The blob opens, but to 31 bytes instead of 32: a successful unprotect is not enough, the
  // length has to fit as well.
  f.protector.kept["short"] = std::string(31, 'x');
  write_file(dir / "vault.key", "short");
  EXPECT_FALSE(unprotect_vault_key(dir / "vault.key", f.protector));
  EXPECT_EQ(load_or_make_vault_key(dir / "vault.key", f.seams()), std::string(32, 'A'));
}

TEST(VaultKey, TheLoserOfARaceUsesTheWinnersKey) {
  TempDir dir;
  KeyFixture f;
  // Another process stores its key between our first look and our create.
  f.protector.on_protect = [&] {
    if (std::filesystem::exists(dir / "vault.key")) return;
    // The winner's key must be in the same keyring, or its blob could not be opened and the loser
    // would keep its own key.
    f.protector.kept["winner"] = std::string(32, 'W');
    write_file(dir / "vault.key", "winner");
  };
  // The A key was already drawn and protected, yet W is returned: both processes must end with one
  // key, or neither could open what the other sealed.
  EXPECT_EQ(load_or_make_vault_key(dir / "vault.key", f.seams()), std::string(32, 'W'));
  EXPECT_EQ(read_file(dir / "vault.key"), "winner");
  EXPECT_EQ(f.protector.discarded, std::vector<std::string>{"blob-0"});
  EXPECT_TRUE(f.warnings.empty());
}

TEST(VaultKey, WithNoSecretServiceOnTheBusTheRealProtectorFallsBack) {
  // The online tests point the session bus nowhere (no_keyring_environment.cpp).
  if (std::getenv("ZELVIK_TEST_KEYRING")) GTEST_SKIP() << "a keyring is on the bus";
  TempDir dir;
  std::vector<std::string> warnings;
  const VaultKeySeams seams{&platform::user_key_protector(), secure_random_bytes,
                            [&](std::string_view line) { warnings.emplace_back(line); },
                            VaultFileSeams::real().write};
  // Real random bytes cannot be predicted, so only the length is compared.
  EXPECT_EQ(load_or_make_vault_key(dir / "vault.key", seams).size(), 32u);
  EXPECT_FALSE(std::filesystem::exists(dir / "vault.key"));
  EXPECT_EQ(warnings, std::vector<std::string>{std::string(kProcessKeyLine)});
}

#ifdef _WIN32
TEST(VaultKey, WithDpapiTheRealProtectorKeepsTheKeyOnDisk) {
  TempDir dir;
  std::vector<std::string> warnings;
  const VaultKeySeams seams{&platform::user_key_protector(), secure_random_bytes,
                            [&](std::string_view line) { warnings.emplace_back(line); },
                            VaultFileSeams::real().write};
  const auto key = load_or_make_vault_key(dir / "vault.key", seams);
  EXPECT_EQ(key.size(), 32u);
  ASSERT_TRUE(std::filesystem::exists(dir / "vault.key"));
  // The raw key must not appear anywhere in the file, not even inside a longer blob.
  EXPECT_EQ(read_file(dir / "vault.key").find(key), std::string::npos)
      << "only the protected blob is on disk";
  // A later start opens the same key from the blob.
  EXPECT_EQ(load_or_make_vault_key(dir / "vault.key", seams), key);
  EXPECT_TRUE(warnings.empty());
}
#endif

}  // namespace
}  // namespace zelvik
