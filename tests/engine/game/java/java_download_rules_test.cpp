/*
 * Table tests for the rules that read a failed download's error text: whether to try the next
 * source, whether the disk is full, and which short reason to show. A mismatch prints the text of
 * its row. The last test works on real files and checks which cached catalogue answers are
 * dropped.
 */
#include "engine/game/java/java_download_rules.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/utf8_path.hpp"
#include "engine/game/java/managed_java.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;

TEST(JavaDownloadRules, StaleCatalogueTable) {
  // The row with 4100 bytes holds no HTTP status, yet its digits contain 410 and it counts as
  // stale. The checksum phrase counts in lower case but not with a capital letter.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://x/jre.tar.gz → 404 Not Found", true},
      {"ответ 410 Gone", true},
      {"https://x/jre.tar.gz: контрольная сумма не сошлась", true},
      {"https://x/jre.tar.gz: размер 10 вместо 20", true},
      {"скачано 4100 байт", true},
      {"Контрольная сумма не сошлась", false},
      {"нет связи (таймаут)", false},
      {"", false},
  };
  for (const auto& [text, stale] : cases) EXPECT_EQ(should_try_next_source(text), stale) << text;
}

TEST(JavaDownloadRules, DiskFullTable) {
  // Case makes no difference here, in Russian or in English. "os error 2" must stay false although
  // "os error 28" begins with it.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/data/java-17-x64.tar.gz.1-0.part: No space left on device (os error 28)", true},
      {"Недостаточно места на диске. (os error 112)", true},
      {"НЕДОСТАТОЧНО МЕСТА", true},
      {"NO SPACE LEFT", true},
      {"OS ERROR 28", true},
      {"os error 2", false},
      {"нет связи", false},
  };
  for (const auto& [text, full] : cases) EXPECT_EQ(is_disk_full_error(text), full) << text;
}

// One "я" takes two bytes in UTF-8, so 75 of them make 150 bytes and tell a limit in characters
// from one in bytes.
std::string cyrillic(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "я";
  return text;
}

TEST(JavaDownloadRules, ShortFailureReasonTable) {
  const std::string hundred(100, 'a');
  // Text beyond 70 characters is cut there and gets an ellipsis, while exactly 70 stay whole. A
  // text that holds nothing but an address becomes the no-answer reason.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP 503 Service Unavailable от https://api.adoptium.net/v3/assets", "HTTP 503 Service Unavailable"},
      {"", "нет ответа"},
      {"   https://only.example/address  ", "нет ответа"},
      {"нет связи (таймаут", "нет связи (таймаут)"},
      {hundred, std::string(70, 'a') + "…"},
      {std::string(70, 'a'), std::string(70, 'a')},
      {"Отказано в доступе — ~/.local/share/x", "Отказано в доступе"},
      {"https://x/a.tar.gz → 404 Not Found", "→ 404 Not Found"},
      {"обрыв:\t  от", "обрыв"},
      {"abc от:", "abc от"},
      {"abc - —", "abc"},
      {cyrillic(75), cyrillic(70) + "…"},
  };
  for (const auto& [text, reason] : cases) EXPECT_EQ(short_failure_reason(text), reason) << text;
}

TEST(JavaDownloadRules, DropCatalogueCachesRemovesBothListsOnly) {
  test::IsolatedHome home;
  const fs::path root = managed_java_root();
  // Only the first two names fit 17, linux and x64; the others are a package answer, version 21
  // and windows.
  for (const char* name : {"adoptium-17-linux-x64.json", "azul-17-linux-x64.json", "azul-pkg-abc.json",
                           "adoptium-21-linux-x64.json", "azul-17-windows-x64.json"}) {
    test::write_file(root / utf8_path(name), "[]");
  }
  drop_catalogue_caches(17, "linux", "x64");
  EXPECT_FALSE(fs::exists(root / "adoptium-17-linux-x64.json"));
  EXPECT_FALSE(fs::exists(root / "azul-17-linux-x64.json"));
  EXPECT_TRUE(fs::exists(root / "azul-pkg-abc.json"));
  EXPECT_TRUE(fs::exists(root / "adoptium-21-linux-x64.json"));
  EXPECT_TRUE(fs::exists(root / "azul-17-windows-x64.json"));
  drop_catalogue_caches(17, "linux", "x64");  // already gone: nothing to do
}

}  // namespace
}  // namespace zelvik
