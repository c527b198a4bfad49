/*
 * Checks how a machine gets its identifier: the trimmed system values are joined behind a tag and
 * hashed with SHA-256. When those values hold nothing usable, an identity kept in machine.id is
 * hashed instead, and is drawn first if the file is absent or blank. Sources supplies both the
 * system values and the random bytes through seams, so the hashes can be fixed and the draws
 * counted.
 */
#include "engine/online/account/machine_id.hpp"

#include <gtest/gtest.h>

#include "engine/core/fs/folders.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::IsolatedHome;
using test::read_file;
using test::TempDir;
using test::write_file;

struct Sources {
  platform::MachineIdentityValues values;
  int draws = 0;

  // Both functions capture `this`, so the Sources object must stay in place while the seams are in
  // use.
  MachineIdSeams seams() {
    return {[this] { return values; },
            [this](size_t size) {
              // Counted before use: the first draw is all 0xa1 bytes, the second all 0xa2, so a
              // redrawn identity would differ.
              ++draws;
              return std::string(size, static_cast<char>(0xa0 + draws));
            }};
  }
};

// `digits` lower-case hexadecimal digits and nothing else.
bool is_lower_hex(std::string_view text, size_t digits) {
  return text.size() == digits && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// SHA-256 gives 256 bits, four to a digit.
bool is_identifier(const std::string& id) { return is_lower_hex(id, 64); }

TEST(MachineId, HashesTheTagAndTheTrimmedSystemValues) {
  const struct {
    platform::MachineIdentityValues values;
    const char* expected;
  } cases[] = {
      // SHA-256 of "zelvik-rp:hwid:1|guid-1|Board X|Product Y".
      {{"guid-1\n", " Board X ", "Product Y\n"},
       "99af740af43b9e6f5ba3cd42593736387688c3382006d7c07a40b654c3d7daae"},
      // SHA-256 of "zelvik-rp:hwid:1|guid-1||": the empty fields stay.
      {{"  guid-1\t\n", "", std::string("\xff\xfe", 2)},
       "3ca1f0a4bd42c7a7140f76210fcf68629d09e9015aaf57d5dc229e72168d32e0"},
  };
  for (const auto& c : cases) {
    // A new home for each case, so no machine.id can carry over.
    IsolatedHome home;
    Sources sources{c.values};
    EXPECT_EQ(machine_id(sources.seams()), c.expected) << c.values.machine_guid;
    // Usable system values leave no trace: nothing is written and nothing drawn.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "machine.id"));
    EXPECT_EQ(sources.draws, 0);
  }
}

TEST(MachineId, WithoutSystemValuesMakesOneIdentityAndKeepsIt) {
  IsolatedHome home;
  // Fields made only of blanks and separator bars count as empty, so the kept identity has to step
  // in.
  Sources sources{{"", " | ", "|"}};
  const auto first = machine_id(sources.seams());
  const auto kept = read_file(data_dir() / "machine.id");
  EXPECT_TRUE(is_lower_hex(kept, 32)) << kept;
  EXPECT_EQ(machine_id(sources.seams()), first);
  // Still one draw after two calls: the second read the file.
  EXPECT_EQ(sources.draws, 1);
  EXPECT_TRUE(is_identifier(first));
}

TEST(MachineId, ReadsAKeptIdentityTrimmedAndReplacesABlankOne) {
  IsolatedHome home;
  Sources sources;
  write_file(data_dir() / "machine.id", "saved-identity\r\n");
  // SHA-256 of "zelvik-rp:hwid:1|saved-identity".
  EXPECT_EQ(machine_id(sources.seams()), "527c8e67189aeb3bb0d0fa86683b6cba8b8866b7c5ed17f0340af58b12ad1ddd");

  write_file(data_dir() / "machine.id", "  \n");
  const auto fresh = machine_id(sources.seams());
  // The saved identity cost no draw; this single one replaced the blank file.
  EXPECT_EQ(sources.draws, 1);
  EXPECT_EQ(read_file(data_dir() / "machine.id").size(), 32u);
  EXPECT_EQ(machine_id(sources.seams()), fresh);
}

TEST(MachineIdentity, ReadsTheLinuxFilesAndFallsBackToDbus) {
  TempDir root;
  write_file(root / "var/lib/dbus/machine-id", "dbus-id\n");
  write_file(root / "sys/class/dmi/id/board_name", "Board\n");
  write_file(root / "sys/class/dmi/id/product_name", "Product\n");
  auto values = platform::read_machine_identity(root.path());
  // The reader hands values over raw, line break included; trimming happens in machine_id.
  EXPECT_EQ(values.machine_guid, "dbus-id\n");
  EXPECT_EQ(values.board_product, "Board\n");
  EXPECT_EQ(values.system_product, "Product\n");

  // The D-Bus file is still there, which shows that etc/machine-id takes precedence.
  write_file(root / "etc/machine-id", "etc-id\n");
  EXPECT_EQ(platform::read_machine_identity(root.path()).machine_guid, "etc-id\n");

  // Files that do not exist give empty strings, not a failure.
  TempDir empty;
  values = platform::read_machine_identity(empty.path());
  EXPECT_EQ(values.machine_guid, "");
  EXPECT_EQ(values.board_product, "");
}

TEST(MachineId, OnThisMachineIsSixtyFourHexDigitsAndStable) {
  // The real sources are used below, so a fallback identity, if one is needed, lands in the
  // isolated home.
  IsolatedHome home;
  const auto id = machine_id();
  EXPECT_TRUE(is_identifier(id)) << id;
  EXPECT_EQ(machine_id(), id);
}

}  // namespace
}  // namespace zelvik
