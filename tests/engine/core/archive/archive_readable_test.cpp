/*
 * Runs zip_readable over a table of files and compares its yes or no with the one expected. Each
 * case builds its bytes when its turn comes, mostly from one small two-entry jar that is left
 * whole, cut in half or patched in a single header field.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/utf8_path.hpp"
#include "support/files/archive_fixtures.hpp"
#include "engine/core/archive/archive_unpack.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::file_entry;
using test::patch_zip_entry;
using test::ZipField;

std::string jar() {
  return test::zip_bytes({file_entry("META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n"),
                          file_entry("a/B.class", std::string(3000, 'b'))});
}

// Only the manifest is patched and a/B.class stays good, so one bad entry is enough to make the
// whole jar unreadable.
std::string patched(ZipField field, uint32_t value) {
  std::string bytes = jar();
  patch_zip_entry(bytes, "META-INF/MANIFEST.MF", field, value);
  return bytes;
}

TEST(ZipReadable, AnswersWhetherEveryEntryOpens) {
  struct Case {
    const char* name;
    std::function<std::string()> bytes;  // nothing written when empty
    bool readable;
  };
  // The "no entries" bytes are a bare ZIP end record, 4 signature bytes and 18 zeros: well formed,
  // yet not readable.
  const std::vector<Case> cases = {
      {"jar", jar, true},
      // Entry data is not checked: a wrong CRC still opens.
      {"wrong crc", [] { return patched(ZipField::Crc, 1); }, true},
      {"no entries", [] { return std::string("PK\5\6") + std::string(18, '\0'); }, false},
      {"truncated", [] { return jar().substr(0, jar().size() / 2); }, false},
      {"text", [] { return std::string("<html>404 Not Found</html>\n"); }, false},
      {"missing", nullptr, false},
      {"unsupported method", [] { return patched(ZipField::Method, 77); }, false},
      {"encrypted", [] { return patched(ZipField::Flags, 1); }, false},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / utf8_path(std::string(c.name) + ".jar");
    if (c.bytes) test::write_file(file, c.bytes());
    EXPECT_EQ(zip_readable(file), c.readable);
  }
}

}  // namespace
}  // namespace zelvik
