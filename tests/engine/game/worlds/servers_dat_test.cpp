/*
 * Checks the reading, writing and updating of servers.dat, the game's server list in NBT form.
 * Small builders assemble files byte by byte, so the tests can also state false counts, cut data
 * short or nest too deep. parse_servers_dat returns the entries it could read and a flag telling
 * whether it understood the whole file; ensure_server_entry rewrites an existing non-empty file
 * only when that flag is true. Tags it has no field for travel as raw bytes in extra_tags, which
 * is why many checks compare whole files.
 */
#include "engine/game/worlds/servers_dat.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "engine/game/profiles/profile_dir.hpp"
#include "engine/game/worlds/nbt.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using namespace std::string_literals;
using test::IsolatedHome;
using test::read_file;
using test::write_file;

// Small builders for NBT bytes, big-endian as in the file.
std::string be16(uint32_t n) { return {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)}; }
std::string be32(uint32_t n) { return be16(n >> 16) + be16(n & 0xFFFF); }
// The length counts bytes, not characters, and the text is not converted to the game's form. That
// allows names with bytes that are not valid text.
std::string str(std::string_view s) { return be16(static_cast<uint32_t>(s.size())) + std::string(s); }
std::string tag(uint8_t id, std::string_view name, std::string_view payload) {
  return static_cast<char>(id) + str(name) + std::string(payload);
}
// The s suffix is needed: as a plain literal the zero byte would end the string and leave it
// empty.
std::string end() { return "\0"s; }
// List elements carry neither id nor name; the type stands once in front. The count is unsigned
// here, so 0xFFFFFFFF builds the count -1.
std::string list(uint8_t type, uint32_t count, std::string_view payloads) {
  return static_cast<char>(type) + be32(count) + std::string(payloads);
}
// One compound as a list element: just its tags and the closing byte. Name, address, extras is
// also the order our writer uses, so the result can be compared with written files.
std::string element(std::string_view name, std::string_view ip, std::string_view extras = "") {
  return tag(kNbtString, "name", str(name)) + tag(kNbtString, "ip", str(ip)) + std::string(extras) + end();
}
// A root compound with an empty name holding the given tags.
std::string root(std::string_view tags) { return "\x0A\x00\x00"s + std::string(tags) + end(); }
// The count is given apart from the elements so that a test can make the two disagree.
std::string servers(uint32_t count, std::string_view elements) {
  return tag(kNbtList, "servers", list(kNbtCompound, count, elements));
}

const std::string kIcon = tag(kNbtString, "icon", str("iVBORw0KGgo="));
// 16,000 characters beyond U+FFFF as plain UTF-8: 64,000 bytes, within the
// 16-bit length; the game's form takes 96,000.
const std::string kEmojiName = [] {
  std::string name;
  for (int i = 0; i < 16'000; ++i) name += "\xF0\x9F\x8E\xAE";
  return name;
}();
const std::string kAcceptTextures = tag(kNbtByte, "acceptTextures", "\x01");

// The bytes of a list holding the one server, as the format lays them out.
const std::string kGoldenOneServer =
    "\x0A\x00\x00"
    "\x09\x00\x07"
    "servers"
    "\x0A"
    "\x00\x00\x00\x01"
    "\x08\x00\x04"
    "name"
    "\x00\x13"
    "Зельвик РП"
    "\x08\x00\x02"
    "ip"
    "\x00\x0E"
    "play.zelvik.ru"
    "\x00"
    "\x00"s;

TEST(WriteServersDat, GoldenBytes) {
  auto one = write_servers_dat({new_server_entry("Зельвик РП", "play.zelvik.ru")});
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, kGoldenOneServer);

  auto none = write_servers_dat({});
  ASSERT_TRUE(none);
  // An empty list still names compound as its element type: 0A, four zero bytes for the count, and
  // a last zero that closes the root.
  EXPECT_EQ(*none, "\x0A\x00\x00\x09\x00\x07servers\x0A\x00\x00\x00\x00\x00"s);
}

// 65,535 is the most a 16-bit length can state. The limit applies to the encoded text, so a name
// that fits as UTF-8 can still be refused.
TEST(WriteServersDat, RefusesTextsTheLengthCannotHold) {
  const std::string longest(65535, 'a');
  EXPECT_TRUE(write_servers_dat({new_server_entry(longest, longest)}));
  auto too_long = write_servers_dat({new_server_entry("ok", longest + "a")});
  ASSERT_FALSE(too_long);
  const std::string refusal =
      "Не удалось записать список серверов: имя или адрес сервера длиннее 65 535 байт в кодировке "
      "игры";
  EXPECT_EQ(too_long.error(), refusal);

  // 12,000 characters beyond U+FFFF: 48,000 bytes of UTF-8, 72,000 in the game's form.
  std::string emoji_name;
  for (int i = 0; i < 12'000; ++i) emoji_name += "\xF0\x9F\x8E\xAE";
  auto emoji = write_servers_dat({new_server_entry(emoji_name, "a")});
  ASSERT_FALSE(emoji);
  EXPECT_EQ(emoji.error(), refusal);
}

TEST(ServersDat, ExtraTagsRoundTripByteForByte) {
  // Tags of every kind around and between the two known strings.
  const std::string extras_before =
      tag(kNbtCompound, "meta",
          tag(kNbtList, "ports", list(kNbtInt, 2, be32(25565) + be32(25566))) +
              tag(kNbtLongArray, "seen", be32(1) + std::string(8, '\x07')) +
              tag(kNbtList, "nested", list(kNbtList, 1, list(kNbtShort, 1, "\x00\x05"s))) + end());
  const std::string extras_after = kIcon + kAcceptTextures + tag(kNbtByteArray, "raw", be32(3) + "abc") +
                                   tag(kNbtIntArray, "ints", be32(1) + be32(9)) +
                                   tag(kNbtDouble, "d", std::string(8, '\x01')) +
                                   tag(kNbtFloat, "f", be32(1)) + tag(kNbtLong, "l", std::string(8, '\x02'));
  // The address comes before the name here and extras stand on both sides, an order our writer
  // does not use. Reading must gather the extras in file order.
  const std::string file = root(servers(1, tag(kNbtString, "ip", str("a.example")) + extras_before +
                                               tag(kNbtString, "name", str("A")) + extras_after + end()));

  const auto read = parse_servers_dat(file);
  ASSERT_TRUE(read.understood_whole);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].name, "A");
  EXPECT_EQ(read.entries[0].ip, "a.example");
  EXPECT_EQ(read.entries[0].extra_tags, extras_before + extras_after);

  auto again = write_servers_dat(read.entries);
  ASSERT_TRUE(again);
  // The rewritten file is not the input again: name and address move to the front, while the
  // extras follow as one unbroken run of the same bytes.
  EXPECT_EQ(*again, root(servers(1, element("A", "a.example", extras_before + extras_after))));
}

// The entry count and the flag are separate answers. Entries read before a problem are kept for
// display or lookup, while a false flag warns that writing them back would lose or change
// something.
TEST(ReadServersDat, KeepsWhatItReadAndKnowsWhetherItUnderstoodAll) {
  const std::string two = element("A", "a") + element("B", "b");
  // 601 compounds inside each other, all properly closed further down, so the depth is the only
  // thing wrong with them.
  std::string deep = "\x0A\x00\x01x"s;  // a compound tag named "x"
  std::string deep_end;
  for (int i = 0; i < 600; ++i) {
    deep += "\x0A\x00\x01x"s;
    deep_end += end();
  }
  deep += deep_end + end();

  struct Case {
    const char* name;
    std::string bytes;
    size_t entries;
    bool whole;
  };
  // A damaged element ends the reading but keeps those before it: of three announced, two remain.
  // Some files are readable yet not whole, such as one with a second root tag, whose content a
  // rewrite would drop. Two server lists give 2 + 1 = 3 entries, and a negative count is an empty
  // list. A huge count with little data must end at the data, not be trusted for its size.
  const Case cases[] = {
      {"empty data", "", 0, false},
      {"compressed (gzip)", "\x1F\x8B\x08\x00"s, 0, false},
      {"root name cut short",
       "\x0A\x00\x05"
       "ab"s,
       0, false},
      {"two entries", root(servers(2, two)), 2, true},
      {"no list at all", root(""), 0, true},
      {"empty list as the game writes it", root(tag(kNbtList, "servers", list(kNbtEnd, 0, ""))), 0, true},
      {"empty list of compounds", root(servers(0, "")), 0, true},
      {"negative count", root(servers(0xFFFFFFFF, "")), 0, true},
      {"a list of strings", root(tag(kNbtList, "servers", list(kNbtString, 1, str("x")))), 0, false},
      {"malformed element after good ones",
       root(servers(3, two + tag(kNbtString, "name", str("C")) + "\x0D")), 2, false},
      {"element cut short", root(servers(3, two + element("C", "c").substr(0, 9))), 2, false},
      {"another root tag", root(servers(2, two) + tag(kNbtInt, "version", be32(1))), 2, false},
      {"two server lists", root(servers(2, two) + servers(1, element("C", "c"))), 3, false},
      {"root never closed", root(servers(2, two)).substr(0, root(servers(2, two)).size() - 1), 2, false},
      {"bytes after the root", root(servers(2, two)) + "x", 2, false},
      {"huge count, short data", "\x0A\x00\x00"s + servers(0x7FFFFFFF, two), 2, false},
      {"huge byte array, short data",
       root(servers(1, element("A", "a", tag(kNbtByteArray, "b", be32(0x7FFFFFFF) + "xy")))), 0, false},
      {"huge list of longs, short data",
       root(servers(1, element("A", "a", tag(kNbtList, "l", list(kNbtLong, 0x7FFFFFFF, "x"))))), 0, false},
      {"huge list of empty compounds, short data",
       root(servers(1, element("A", "a", tag(kNbtList, "l", list(kNbtCompound, 0x7FFFFFFF, ""))))), 0, false},
      {"nesting deeper than the cap", root(servers(1, element("A", "a", deep))), 0, false},
      {"an unknown tag id in an element", root(servers(1, element("A", "a", "\x0D\x00\x01x"s))), 0, false},
      {"a name that is not text", root(servers(1, element("\xFF\xFE", "a"))), 1, false},
      // A rewrite keeps one of the two; the game would have read the other.
      {"a name given twice", root(servers(1, tag(kNbtString, "name", str("first")) + element("A", "a"))), 1,
       false},
      {"an extra tag given twice", root(servers(1, element("A", "a", kIcon + kAcceptTextures + kIcon))), 1,
       false},
      {"a name that is a number", root(servers(1, element("A", "a", tag(kNbtInt, "name", be32(7))))), 1,
       false},
      {"an address that is a compound", root(servers(1, tag(kNbtCompound, "ip", end()) + end())), 1, false},
      {"the same tag names in two elements",
       root(servers(2, element("A", "a", kIcon) + element("B", "b", kIcon))), 2, true},
      {"a name of four-byte characters that fits the read but not the write",
       root(servers(1, element(kEmojiName, "a"))), 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = parse_servers_dat(c.bytes);
    EXPECT_EQ(read.entries.size(), c.entries);
    EXPECT_EQ(read.understood_whole, c.whole);
    // The plain reader must give the same entries as the parser, only without the flag.
    EXPECT_EQ(read_servers_dat(c.bytes), read.entries);
  }
}

TEST(ReadServersDat, NestingWithinTheCapIsRead) {
  std::string nested;
  for (int i = 0; i < 400; ++i) nested += "\x0A\x00\x01x"s;
  // 400 zero bytes close the 400 compounds opened above, one each.
  nested += std::string(400, '\0');
  const auto read = parse_servers_dat(root(servers(1, element("A", "a", nested))));
  EXPECT_TRUE(read.understood_whole);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].extra_tags, nested);
}

TEST(ReadServersDat, AMissingNameOrAddressIsEmptyAndALaterOneWins) {
  // Two elements: the first has only an address, the second gives its name twice and has no
  // address. Absent texts become empty strings and the second name replaces the first.
  const auto entries = read_servers_dat(
      root(servers(2, tag(kNbtString, "ip", str("only-ip")) + end() + tag(kNbtString, "name", str("first")) +
                          tag(kNbtString, "name", str("second")) + end())));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (ServerEntry{"", "only-ip", ""}));
  EXPECT_EQ(entries[1], (ServerEntry{"second", "", ""}));
}

// The game stores characters beyond U+FFFF as two three-byte halves and
// cannot read four-byte UTF-8 at all.
TEST(NbtStrings, UseTheGamesModifiedUtf8) {
  const std::string emoji = "\xF0\x9F\x8E\xAE";           // U+1F3AE
  // U+1F3AE less 0x10000 is 0xF3AE. Its upper ten bits, 0x3C, give D83C and its lower ten, 0x3AE,
  // give DFAE; each half is then encoded as three bytes.
  const std::string halves = "\xED\xA0\xBC\xED\xBE\xAE";  // D83C DFAE
  EXPECT_EQ(encode_nbt_string("Сервер " + emoji), "Сервер " + halves);
  EXPECT_EQ(encode_nbt_string("a\0b"s), "a\0b"s);

  struct Case {
    std::string bytes;
    std::string text;
    bool lossless;
  };
  // Reading accepts the two halves as well as plain four-byte UTF-8 and gives the same text for
  // both. What cannot be decoded becomes U+FFFD and clears lossless, because the original bytes
  // could not be restored from that text.
  const Case cases[] = {
      {halves, emoji, true},
      {emoji, emoji, true},
      {"a\xC0\x80z", "a\0z"s, true},
      {"\xED\xA0\xBC!", "\xEF\xBF\xBD!", false},  // a lone high half
      {"\xED\xBE\xAE", "\xEF\xBF\xBD", false},    // a lone low half
      {"\xFF", "\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    const auto decoded = decode_nbt_string(c.bytes);
    EXPECT_EQ(decoded.utf8, c.text);
    EXPECT_EQ(decoded.lossless, c.lossless);
  }

  auto written = write_servers_dat({new_server_entry(emoji, "x")});
  ASSERT_TRUE(written);
  // The length in front is 6, the size of the two encoded halves, not the 4 bytes of the UTF-8
  // text.
  EXPECT_NE(written->find(be16(6) + halves), std::string::npos);
  EXPECT_EQ(read_servers_dat(*written)[0].name, emoji);
}

// Each payload is tried twice: with extra bytes behind it, where the reader must stop exactly at
// its end, and with its last byte missing, where skipping must fail.
TEST(SkipNbtPayload, EveryTagIdWholeOrCutShort) {
  struct Case {
    uint8_t id;
    std::string payload;
  };
  const Case cases[] = {
      {kNbtEnd, ""},
      {kNbtByte, "\x01"},
      {kNbtShort, "\x01\x02"},
      {kNbtInt, be32(1)},
      {kNbtLong, std::string(8, 'l')},
      {kNbtFloat, be32(1)},
      {kNbtDouble, std::string(8, 'd')},
      {kNbtByteArray, be32(2) + "ab"},
      {kNbtString, str("text")},
      {kNbtList, list(kNbtString, 2, str("a") + str("b"))},
      {kNbtCompound, tag(kNbtByte, "b", "\x01") + end()},
      {kNbtIntArray, be32(2) + be32(1) + be32(2)},
      {kNbtLongArray, be32(1) + std::string(8, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.id));
    const std::string with_tail = c.payload + "tail";
    NbtReader whole(with_tail);
    EXPECT_TRUE(skip_nbt_payload(whole, c.id));
    EXPECT_EQ(whole.position(), c.payload.size());
    // An end tag has no payload, so there is no byte to take away.
    if (!c.payload.empty()) {
      NbtReader cut(std::string_view(c.payload).substr(0, c.payload.size() - 1));
      EXPECT_FALSE(skip_nbt_payload(cut, c.id));
    }
  }
  const std::string negative_count = be32(0xFFFFFFFF);
  NbtReader negative(negative_count);
  EXPECT_TRUE(skip_nbt_payload(negative, kNbtByteArray)) << "a negative count is 0";
  NbtReader unknown("x");
  // 13 is one past the long array, the highest tag id. The size of an unknown tag cannot be known,
  // so it is refused instead of guessed.
  EXPECT_FALSE(skip_nbt_payload(unknown, 13));
}

// Lists and compounds count alike towards the depth cap: nesting of exactly
// the cap is skipped whole, one level more is refused.
TEST(SkipNbtPayload, NestingUpToTheCapThroughListsOrCompounds) {
  // `levels` lists, each holding the next one; the innermost holds nothing.
  auto nested_lists = [](int levels) {
    // One level is an empty list; each further round wraps the bytes in a list with a single
    // element. For 3 levels the loop runs twice.
    std::string bytes = list(kNbtEnd, 0, "");
    for (int i = 1; i < levels; ++i) bytes = list(kNbtList, 1, bytes);
    return bytes;
  };
  auto nested_compounds = [](int levels) {
    std::string bytes = end();
    for (int i = 1; i < levels; ++i) bytes = tag(kNbtCompound, "c", bytes) + end();
    return bytes;
  };
  struct Case {
    const char* name;
    uint8_t id;
    std::string payload;
    bool skipped;
  };
  // The outermost payload is not counted towards the cap, so kNbtMaxDepth + 1 levels still pass
  // and kNbtMaxDepth + 2 do not.
  const Case cases[] = {
      {"lists at the cap", kNbtList, nested_lists(kNbtMaxDepth + 1), true},
      {"lists one deeper", kNbtList, nested_lists(kNbtMaxDepth + 2), false},
      {"compounds at the cap", kNbtCompound, nested_compounds(kNbtMaxDepth + 1), true},
      {"compounds one deeper", kNbtCompound, nested_compounds(kNbtMaxDepth + 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NbtReader reader(c.payload);
    EXPECT_EQ(skip_nbt_payload(reader, c.id), c.skipped);
    // The position is checked only after success; where a refused payload leaves the reader is not
    // part of the contract.
    if (c.skipped) {
      EXPECT_EQ(reader.position(), c.payload.size());
    }
  }
}

// Runs ensure_server_entry against a servers.dat in a temporary home. The default name and address
// are those of kGoldenOneServer, so a call without arguments on a missing or empty list must
// produce exactly those bytes.
class EnsureServerEntry : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return profile_dir("zelvik-rp") / "servers.dat"; }
  Status ensure(std::string_view name = "Зельвик РП", std::string_view ip = "play.zelvik.ru") {
    return ensure_server_entry("zelvik-rp", name, ip);
  }
  IsolatedHome home_;
};

TEST_F(EnsureServerEntry, WithoutAFileOrWithAnEmptyOneWritesTheSingleEntry) {
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read_file(file()), kGoldenOneServer);
  EXPECT_TRUE(read_file(file()).starts_with("\x0A\x00\x00\x09\x00\x07servers"s));

  // An empty file is treated like a missing one. That needs its own rule, because the parser
  // reports empty data as not understood, which would otherwise leave the file alone.
  write_file(file(), "");
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read_file(file()), kGoldenOneServer);
}

TEST_F(EnsureServerEntry, FillsAWellFormedEmptyList) {
  // Three ways to say no servers: an end-typed list, a compound list with count 0, and a root
  // without any list. All three are understood whole, so all may be replaced.
  for (const auto& empty :
       {root(tag(kNbtList, "servers", list(kNbtEnd, 0, ""))), root(servers(0, "")), root("")}) {
    write_file(file(), empty);
    ASSERT_TRUE(ensure());
    EXPECT_EQ(read_file(file()), kGoldenOneServer);
  }
}

// Each of these files would lose or change something in a rewrite: the version tag, the byte after
// the root, the name that is not text, or one of two names. The call still reports success, since
// the game can start without our entry.
TEST_F(EnsureServerEntry, LeavesAFileItDoesNotUnderstandWholeUntouched) {
  const std::string two = element("A", "a") + element("B", "b");
  const std::string untouchable[] = {
      "\x1F\x8B\x08\x00garbage"s,
      root(tag(kNbtList, "servers", list(kNbtString, 1, str("x")))),
      root(servers(3, two + "\x0D")),
      root(servers(2, two) + tag(kNbtInt, "version", be32(1))),
      root(servers(2, two)) + "x",
      root(servers(1, element("\xFF", "a"))),
      root(servers(2, tag(kNbtString, "name", str("first")) + element("A", "a") + element("B", "b"))),
      root(servers(1, element(kEmojiName, "a"))),
  };
  for (const auto& bytes : untouchable) {
    write_file(file(), bytes);
    EXPECT_TRUE(ensure()) << "leaving the file alone is not a failure";
    EXPECT_EQ(read_file(file()), bytes);
  }
}

// The second entry matches by address and the fourth by name. The second comes first in the file,
// so it is kept with its own extras, renamed and moved to the front. The fourth goes together with
// its hidden tag, and X and C keep their order, which turns 4 entries into 3.
TEST_F(EnsureServerEntry, TakesOverTheFirstMatchAndDropsTheOthers) {
  const std::string a_extras = kIcon + kAcceptTextures;
  write_file(file(),
             root(servers(4, element("X", "x.example") + element("Old name", "play.zelvik.ru", a_extras) +
                                 element("C", "c.example", kIcon) +
                                 element("Зельвик РП", "old.zelvik.ru", tag(kNbtByte, "hidden", "\x01")))));
  ASSERT_TRUE(ensure());
  EXPECT_EQ(read_file(file()),
            root(servers(3, element("Зельвик РП", "play.zelvik.ru", a_extras) + element("X", "x.example") +
                                element("C", "c.example", kIcon))));
}

TEST_F(EnsureServerEntry, ComparesExactlyAndAnEmptyNameMatchesNothing) {
  // Three near misses: an empty name equal to the one asked for, a name and address that differ
  // only in case, and an address with a leading space. None may match, so a fourth entry is added
  // in front and these stay as they are.
  const std::string others = element("", "other.example") + element("зельвик рп", "PLAY.zelvik.ru") +
                             element("Зельвик РП", " play.zelvik.ru");
  write_file(file(), root(servers(3, others)));
  ASSERT_TRUE(ensure("", "play.zelvik.ru"));
  EXPECT_EQ(read_file(file()), root(servers(4, element("", "play.zelvik.ru") + others)));
}

TEST_F(EnsureServerEntry, ABlankAddressChangesNothing) {
  // U+3000 is a wide space outside ASCII and counts as blank too. The call succeeds without
  // creating a file.
  ASSERT_TRUE(ensure("Зельвик РП", " \t\u3000"));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

// The name of 70,000 bytes is refused while the new content is being built, before the file is
// touched, so the old list survives byte for byte.
TEST_F(EnsureServerEntry, RefusesATooLongNameAndKeepsTheOldFile) {
  const std::string old = root(servers(1, element("A", "a")));
  write_file(file(), old);
  auto result = ensure(std::string(70000, 'n'), "play.zelvik.ru");
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("65 535"), std::string::npos);
  EXPECT_EQ(read_file(file()), old);
}

TEST_F(EnsureServerEntry, AFileThatCannotBeReadIsNotWrittenOver) {
  // A folder in the file's place exists but cannot be read as a file. This must end in an error
  // and not pass for a missing file, which would be written anew; the inner folder shows that
  // nothing was cleared away.
  std::filesystem::create_directories(file() / "inside");
  auto result = ensure();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Чтение файла: ")) << result.error();
  EXPECT_TRUE(std::filesystem::is_directory(file() / "inside"));
}

}  // namespace
}  // namespace zelvik
