/*
 * Checks the rules that keep names and relative paths from outside within a chosen folder.
 * safe_file_name judges a single name, safe_join splits a relative path and judges its segments,
 * and safe_child_path adds one name to a folder. Joined paths are also resolved through links by
 * way of their existing part, so a link cannot carry a write out of the root. A refusal quotes the
 * input and gives one reason, and the tables fix which reason wins when several apply.
 */
#include "engine/core/fs/safe_path.hpp"

#include <gtest/gtest.h>

#include "platform/file_system.hpp"
#include "support/answers/failure_text.hpp"
#include "support/files/folder_link.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

using test::TempDir;

// Builds the whole refusal text, so the tests compare the quoted input as well as the reason.
std::string refusal(std::string_view quoted, std::string_view reason) {
  return "Небезопасный путь «" + std::string(quoted) + "»: " + std::string(reason);
}

TEST(SafeFileName, Table) {
  struct Case {
    std::string in;
    std::optional<std::string> accepted;
    const char* reason;
  };
  // Each "ж" takes two bytes in UTF-8, so 128 of them make 256 bytes. That is one over the limit
  // of 255, which shows that the limit counts bytes and not letters.
  std::string cyrillic128;
  for (int i = 0; i < 128; ++i) cyrillic128 += "ж";
  // Trimming comes first, so " .. " is judged as "..". A reserved name is matched without regard
  // to case on the part before the first dot: "nul.tar.gz" is refused, but ".con" has nothing
  // before its dot and passes. "nul." breaks two rules and reports the trailing dot, so that check
  // comes before the reserved names.
  const Case cases[] = {
      {"  mod.jar  ", "mod.jar", nullptr},
      {" .. ", std::nullopt, "пустое имя файла"},
      {"", std::nullopt, "пустое имя файла"},
      {"\t \u00a0", std::nullopt, "пустое имя файла"},
      {".", std::nullopt, "пустое имя файла"},
      {"a.jar/b", std::nullopt, "имя файла не может содержать путь"},
      {"a\\b", std::nullopt, "имя файла не может содержать путь"},
      {"con", std::nullopt, "зарезервированное системное имя"},
      {"CON.txt", std::nullopt, "зарезервированное системное имя"},
      {"Lpt9.zip", std::nullopt, "зарезервированное системное имя"},
      {"nul.tar.gz", std::nullopt, "зарезервированное системное имя"},
      {"console.txt", "console.txt", nullptr},
      {"com0", "com0", nullptr},
      {"lpt10", "lpt10", nullptr},
      {".con", ".con", nullptr},
      {"name.", std::nullopt, "имя заканчивается точкой или пробелом"},
      {"nul.", std::nullopt, "имя заканчивается точкой или пробелом"},
      {std::string(255, 'a'), std::string(255, 'a'), nullptr},
      {std::string(256, 'a'), std::nullopt, "слишком длинное имя"},
      {cyrillic128, std::nullopt, "слишком длинное имя"},
      {"a\tb", std::nullopt, "запрещённый символ в имени"},
      {"a:b", std::nullopt, "запрещённый символ в имени"},
      {"what?.jar", std::nullopt, "запрещённый символ в имени"},
      {"Зельвик мод.jar", "Зельвик мод.jar", nullptr},
  };
  for (const auto& c : cases) {
    auto got = safe_file_name(c.in);
    if (c.accepted) {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error();
      EXPECT_EQ(*got, *c.accepted);
    } else {
      ASSERT_FALSE(got.has_value()) << c.in;
      EXPECT_EQ(got.error(), refusal(c.in, c.reason)) << "quotes the text as received";
    }
  }
}

TEST(SafeJoin, Table) {
  TempDir dir;
  const auto root = dir.path();
  struct Case {
    const char* in;
    std::optional<std::filesystem::path> joined;
    const char* reason;
  };
  // Empty and "." segments are dropped, so "a//./b" gives a/b and "./." leaves nothing. The other
  // segments follow the file name rules but are not trimmed: "a /b" is refused for its space,
  // where safe_file_name would cut it off. ".." is refused even when the path would stay inside,
  // as in "a/../b".
  const Case cases[] = {
      {"a\\b\\c.txt", root / "a" / "b" / "c.txt", nullptr},
      {"a//./b", root / "a" / "b", nullptr},
      {"./.", std::nullopt, "пустой путь"},
      {"   ", std::nullopt, "пустой путь"},
      {"", std::nullopt, "пустой путь"},
      {"\\x", std::nullopt, "абсолютный путь"},
      {"/x", std::nullopt, "абсолютный путь"},
      {"a/../b", std::nullopt, "выход вверх по дереву"},
      {"..", std::nullopt, "выход вверх по дереву"},
      {"C:x", std::nullopt, "запрещённый символ в имени"},
      {"a/con/b", std::nullopt, "зарезервированное системное имя"},
      {"a /b", std::nullopt, "имя заканчивается точкой или пробелом"},
  };
  for (const auto& c : cases) {
    auto got = safe_join(root, c.in);
    if (c.joined) {
      ASSERT_TRUE(got.has_value()) << c.in << ": " << got.error();
      EXPECT_EQ(*got, *c.joined);
    } else {
      ASSERT_FALSE(got.has_value()) << c.in;
      // The whole path is quoted, not just the bad segment: "a/con/b" appears in full.
      EXPECT_EQ(got.error(), refusal(c.in, c.reason));
    }
  }
}

TEST(SafeChildPath, RefusesSlashesAndEmptyNames) {
  TempDir dir;
  EXPECT_EQ(test::failure_text(safe_child_path(dir.path(), "a/b")),
            refusal("a/b", "имя файла не может содержать путь"));
  // An empty name gets the reason for an empty path here, unlike in safe_file_name.
  EXPECT_EQ(test::failure_text(safe_child_path(dir.path(), "")), refusal("", "пустой путь"));
  EXPECT_EQ(*safe_child_path(dir.path(), " x.jar"), dir / " x.jar") << "not trimmed here";
}

TEST(SafeJoin, LinksInsideTheRootThatLeadOutsideAreRefused) {
  TempDir dir;
  const auto root = dir / "root";
  const auto outside = dir / "outside";
  std::filesystem::create_directories(root / "inner");
  std::filesystem::create_directories(outside);
  test::make_folder_link(outside, root / "escape");
  // This link points back inside the root, so it shows that links are judged by where they lead
  // and not refused as such.
  test::make_folder_link(root / "inner", root / "stays");

  const char* reason = "ведёт за пределы папки";
  EXPECT_EQ(test::failure_text(safe_join(root, "escape/x.txt")), refusal("escape/x.txt", reason));
  // The link itself is refused too, not only what lies below it.
  EXPECT_EQ(test::failure_text(safe_join(root, "escape")), refusal("escape", reason));
  // "stays" resolves to root/inner and the missing "new/x.txt" is added to that, which is still
  // inside the root.
  ASSERT_TRUE(safe_join(root, "stays/new/x.txt").has_value());
  EXPECT_EQ(*safe_join(root, "stays/new/x.txt"), root / "stays/new/x.txt") << "unresolved result";

  // A root reached through a link is fine: both sides are resolved.
  test::make_folder_link(root, dir / "root-link");
  EXPECT_TRUE(safe_join(dir / "root-link", "inner/a.txt").has_value());
}

#ifndef _WIN32
// Wine shows no link that leads nowhere, so this one runs on Linux alone.
TEST(SafeJoin, ADanglingLinkThatWouldWriteOutsideIsRefused) {
  TempDir dir;
  const auto root = dir / "root";
  // The "outside" folder is left unmade, so neither the link's target nor its parent exists. A
  // check that followed only existing targets would take the link for a missing name inside the
  // root.
  std::filesystem::create_directories(root);
  // A write through it would create its target outside the root.
  std::filesystem::create_symlink(dir / "outside/not-yet", root / "dangling");
  const char* reason = "ведёт за пределы папки";
  EXPECT_EQ(test::failure_text(safe_join(root, "dangling")), refusal("dangling", reason));
  EXPECT_EQ(test::failure_text(safe_join(root, "dangling/deeper/x")), refusal("dangling/deeper/x", reason));
}
#endif

TEST(ResolveExistingPrefix, FollowsLinksAndKeepsTheMissingTail) {
  TempDir dir;
  std::filesystem::create_directories(dir / "real");
  test::make_folder_link(dir / "real", dir / "link");
  // The temporary folder may itself be reached through a link, so the expected path has to start
  // from its resolved form.
  const auto base = *platform::final_path(dir.path());
  // "link" exists and becomes "real"; "missing/file" cannot be resolved and is added back
  // unchanged.
  EXPECT_EQ(resolve_existing_prefix(dir / "link/missing/file"), base / "real/missing/file");
  // Nothing in this path exists, so it comes back as given and is not made absolute.
  EXPECT_EQ(resolve_existing_prefix("relative/never/there"), "relative/never/there");
}

}  // namespace
}  // namespace zelvik
