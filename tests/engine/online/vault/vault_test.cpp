/*
 * Runs the vault as a whole: sealing and opening single items, loading and saving the store, and
 * converting the older masked format. seal_secret binds an item to its name, save_vault writes the
 * sealed items, and load_vault gives them back with a flag telling whether the store may be
 * written. If load_vault finds an older store with its mask key, it unmasks the items, seals them
 * anew and deletes the mask once the new store is saved. These functions take no path, so each
 * test needs an IsolatedHome before it calls them or data_dir().
 */
#include "engine/online/vault/vault.hpp"

#include <gtest/gtest.h>

#include "engine/core/fs/folders.hpp"
#include "engine/online/vault/hex.hpp"
#include "engine/online/vault/vault_legacy.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::read_file;
using test::write_file;

TEST(VaultItem, OpensUnderItsOwnNameOnly) {
  IsolatedHome home;
  const auto item = seal_secret("zelvik:session", "токен и всё остальное");
  ASSERT_TRUE(item);
  EXPECT_EQ(open_secret("zelvik:session", *item), "токен и всё остальное");
  // Each seal draws a new nonce.
  EXPECT_NE(seal_secret("zelvik:session", "x")->at("n"), seal_secret("zelvik:session", "x")->at("n"));

  auto flipped = *item;
  auto c = flipped["c"].get<std::string>();
  // The digit is swapped for another valid one, so the text still decodes as hex and the refusal
  // has to come from the authentication of the item.
  c[3] = c[3] == '0' ? '1' : '0';
  flipped["c"] = c;
  auto short_nonce = *item;
  // Two hex digits are one byte, so the nonce shrinks from 12 bytes to 11.
  short_nonce["n"] = short_nonce["n"].get<std::string>().substr(2);
  auto short_c = *item;
  short_c["c"] = "00";
  auto upper = *item;
  upper["c"] = [&] {
    auto text = item->at("c").get<std::string>();
    // toupper is undefined for negative values, hence the cast to unsigned char first.
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
  }();

  const struct {
    const char* what;
    std::string name;
    nlohmann::json value;
    bool opens;
  } cases[] = {
      {"another name", "zelvik:other", *item, false},
      {"one hex digit of c changed", "zelvik:session", flipped, false},
      {"an 11-byte nonce", "zelvik:session", short_nonce, false},
      {"c shorter than a tag", "zelvik:session", short_c, false},
      {"no c", "zelvik:session", nlohmann::json{{"n", item->at("n")}}, false},
      {"not an object", "zelvik:session", "text", false},
      {"upper-case digits", "zelvik:session", upper, true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(open_secret(k.name, k.value).has_value(), k.opens) << k.what;
  }
}

// An empty secret is a secret too: it opens as the empty text it was.
TEST(VaultItem, AnEmptySecretRoundTrips) {
  IsolatedHome home;
  // The empty name is a valid name as well, and it binds its item like any other.
  for (const char* name : {"zelvik:session", ""}) {
    SCOPED_TRACE(name);
    const auto item = seal_secret(name, "");
    ASSERT_TRUE(item);
    // An item that failed to open would be an empty optional, which does not equal an empty
    // string, so this tells the two apart.
    EXPECT_EQ(open_secret(name, *item), std::string());
    EXPECT_FALSE(open_secret("another", *item));
  }
}

TEST(VaultItem, APlaintextThatIsNotUtf8DoesNotOpen) {
  IsolatedHome home;
  // The bytes 0xFF and 0xFE occur in no UTF-8 text. Sealing takes them as they are; the check is
  // made on opening, after the item has proved authentic.
  const auto item = seal_secret("a", "\xff\xfe");
  ASSERT_TRUE(item);
  EXPECT_FALSE(open_secret("a", *item));
}

TEST(LoadVault, TheFirstSaveMakesTheFolderAndTheStore) {
  IsolatedHome home;
  ASSERT_FALSE(std::filesystem::exists(data_dir()));
  // A missing store counts as empty and writable, unlike one that is there but cannot be read.
  EXPECT_TRUE(load_vault().writable);
  VaultItems items;
  items["a"] = *seal_secret("a", "1");
  ASSERT_TRUE(save_vault(items));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "secrets.bin"));
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "secrets.bin.tmp"));
  const auto loaded = load_vault();
  EXPECT_TRUE(loaded.writable);
  EXPECT_EQ(open_secret("a", loaded.items.at("a")), "1");
}

// A store this launcher cannot read may hold what another version can: it is
// never converted or written over.
TEST(LoadVault, ACorruptStoreIsNotWritableAndStaysAsItIs) {
  const char* const stores[] = {
      "x",
      R"({"zelvik:session":"0aff"})",  // the older format, but no secrets.key to unmask it
      R"(["0aff","0b0c"])",
  };
  for (const char* content : stores) {
    SCOPED_TRACE(content);
    // A new home for each store keeps files made by one case from changing the outcome of the
    // next.
    IsolatedHome home;
    write_file(data_dir() / "secrets.bin", content);
    const auto vault = load_vault();
    EXPECT_FALSE(vault.writable);
    EXPECT_TRUE(vault.items.empty());
    EXPECT_EQ(read_file(data_dir() / "secrets.bin"), content);
  }
}

// The older format, masked the way the earlier launcher did it: byte i XOR
// key[i mod 32] XOR ((salt[i mod s] + i) mod 256).
std::string masked_hex(std::string_view text, std::string_view key, std::string_view name) {
  // An empty name has no bytes to repeat, and i % 0 would be undefined, so one fixed character
  // takes its place.
  const std::string salt = name.empty() ? std::string(1, kLegacyEmptyNameSalt) : std::string(name);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // With the name "a" (97) and a first key byte of 3, the text "A" (65) gives 65 ^ 3 ^ 97 = 35,
    // written as 23. Unmasking is the same XOR once more.
    const unsigned mix = (static_cast<unsigned char>(salt[i % salt.size()]) + i) % 256;
    out += static_cast<char>(static_cast<unsigned char>(text[i]) ^ static_cast<unsigned char>(key[i % 32]) ^
                             mix);
  }
  return hex_encode(out);
}

std::string mask_key() {
  std::string key;
  // The bytes run 3, 10, 17 up to 31 * 7 + 3 = 220: all fit in a byte and all differ, so a wrong
  // index into the key would show.
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i * 7 + 3);
  return key;
}

TEST(LegacyVault, ConvertsTheMaskedStoreAndDeletesTheMask) {
  IsolatedHome home;
  const auto key = mask_key();
  const std::string session = R"({"token":"t","account":{"zelvikId":7,"nick":"A","uuid":"b"}})";
  nlohmann::json legacy = {
      {"zelvik:session", masked_hex(session, key, "zelvik:session")},
      {"", masked_hex("пустое имя", key, "")},
      {"binary", masked_hex("\xff\xfe", key, "binary")},
  };
  write_file(data_dir() / "secrets.key", key);
  write_file(data_dir() / "secrets.bin", legacy.dump());

  const auto vault = load_vault();
  EXPECT_TRUE(vault.writable);
  ASSERT_EQ(vault.items.size(), 2u) << "the item that is not UTF-8 is dropped";
  EXPECT_EQ(open_secret("zelvik:session", vault.items.at("zelvik:session")), session);
  EXPECT_EQ(open_secret("", vault.items.at("")), "пустое имя");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "secrets.key"));
  // Read without a mask key on purpose: the converted store must stand on its own now that
  // secrets.key is gone.
  EXPECT_EQ(parse_vault(data_dir() / "secrets.bin", false).kind, VaultLoadKind::Current);
  EXPECT_EQ(load_vault().items.size(), 2u);
}

TEST(LegacyVault, AMaskKeyOfAnotherLengthDropsEveryItem) {
  IsolatedHome home;
  // Dropping the first byte leaves 31. The file is still there, so the store counts as the older
  // format and is converted, but no item can be unmasked; with no key file at all it would be left
  // untouched.
  write_file(data_dir() / "secrets.key", mask_key().substr(1));
  write_file(data_dir() / "secrets.bin", R"({"zelvik:session":"0aff"})");
  EXPECT_TRUE(load_vault().items.empty());
  EXPECT_EQ(read_file(data_dir() / "secrets.bin"), R"({"items":{},"v":2})");
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "secrets.key"));
}

TEST(LegacyVault, AConversionThatCannotBeSavedKeepsTheOldFilesAndSaysSo) {
  IsolatedHome home;
  const auto key = mask_key();
  const std::string old = nlohmann::json{{"a", masked_hex("секрет", key, "a")}}.dump();
  write_file(data_dir() / "secrets.key", key);
  write_file(data_dir() / "secrets.bin", old);
  // A folder that is not empty blocks the temporary's name, so the converted store cannot be
  // written.
  std::filesystem::create_directories(data_dir() / "secrets.bin.tmp" / "blocked");

  testing::internal::CaptureStderr();
  const auto vault = load_vault();
  const auto err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[secrets] миграция хранилища не сохранена, маска оставлена: не удалось "
                     "сохранить вход на диск ("),
            std::string::npos)
      << err;
  // The converted items are still returned from memory, so the failed save does not cost the
  // player this session's sign-in.
  EXPECT_EQ(open_secret("a", vault.items.at("a")), "секрет");
  // Both old files must stay byte for byte: the masked store is useless without its key, and
  // together they let a later start try again.
  EXPECT_EQ(read_file(data_dir() / "secrets.bin"), old);
  EXPECT_EQ(read_file(data_dir() / "secrets.key"), key);
}

}  // namespace
}  // namespace zelvik
