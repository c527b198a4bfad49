/*
 * Runs three text maskers over sample lines and compares the whole output, so text that must stay
 * is checked as strictly as text that must go. scrub_secrets finds a token by the key before it,
 * and hide_token_value finds one by its known value; both leave "<hidden>" in its place.
 * scrub_crash_text masks by key too, and also the build's folder and the player's nick, then folds
 * the text to one line and cuts it to a length. The rows pair each form that is masked with a near
 * miss that is not.
 */
#include "engine/game/crash/log_scrub.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zelvik {
namespace {

struct ScrubCase {
  const char* name;
  std::string text;
  // Without a value no home is known and paths stay as they are. A trailing separator is not part
  // of the match: "C:\Users\Ivan\" turns "C:\Users\Ivan\AppData" into "~\AppData", keeping the
  // separator after the tilde.
  std::optional<std::string> home;
  // Quotes, commas and line ends around a masked value must survive, so that the text keeps its
  // shape.
  std::string expected;
};

// The value may sit beside its key, in quotes or on a later line. When it is on a later line, a
// prefix shared with the key's line is skipped: after "arg=--accessToken", the line
// "arg=eyJ.SECRET" becomes "arg=<hidden>". A next line that starts with "--" is another option and
// stays. The bare key "token:" takes a value only directly after it, so "token: next" is kept,
// while "accessToken:" also takes one after a blank.
TEST(ScrubSecrets, MasksHomeAndTokens) {
  const ScrubCase cases[] = {
      {"home with trailing separator, both separator forms", "C:\\Users\\Ivan\\AppData and C:/Users/Ivan/x",
       "C:\\Users\\Ivan\\", "~\\AppData and ~/x"},
      {"linux home", "/home/ivan/.local/share/ru.zelvikrp.launcher/logs", "/home/ivan",
       "~/.local/share/ru.zelvikrp.launcher/logs"},
      {"home of separators only masks nothing", "/a/b", "///", "/a/b"},
      {"one-byte home masks nothing", "a/b", "a", "a/b"},
      {"no home", "/home/ivan/x", std::nullopt, "/home/ivan/x"},
      {"token after blank", "--accessToken abc.def --uuid 1", std::nullopt,
       "--accessToken <hidden> --uuid 1"},
      {"token after comma and blank", "[--accessToken, abc, --uuid]", std::nullopt,
       "[--accessToken, <hidden>, --uuid]"},
      {"token after equals", "--accessToken=abc", std::nullopt, "--accessToken=<hidden>"},
      {"token up to a comma", "--accessToken abc,--uuid 1", std::nullopt, "--accessToken <hidden>,--uuid 1"},
      {"empty value", "--accessToken\n", std::nullopt, "--accessToken\n"},
      {"JSON object member", R"({"--accessToken": "eyJ.SECRET", "--uuid": "1"})", std::nullopt,
       R"({"--accessToken": "<hidden>", "--uuid": "1"})"},
      {"after a colon", "--accessToken: eyJ.SECRET --uuid 1", std::nullopt,
       "--accessToken: <hidden> --uuid 1"},
      {"value on the next line", "--accessToken\n  eyJ.SECRET\n--uuid\n1", std::nullopt,
       "--accessToken\n  <hidden>\n--uuid\n1"},
      {"value on the next line after the same prefix", "arg=--accessToken\narg=eyJ.SECRET\narg=--uuid",
       std::nullopt, "arg=--accessToken\narg=<hidden>\narg=--uuid"},
      {"the next line's option is no value", "--accessToken\r\n--uuid 1", std::nullopt,
       "--accessToken\r\n--uuid 1"},
      // A quoted value is masked up to its closing quote (it used to stay visible).
      {"quoted directly after the key", "--accessToken\"abc def\" x", std::nullopt,
       "--accessToken\"<hidden>\" x"},
      {"quoted after a blank", "--accessToken 'abc' x", std::nullopt, "--accessToken '<hidden>' x"},
      // The key as a quoted item of a list: its own closing quote opens no value.
      {"quoted list item", R"(args=["--accessToken", "eyJ.SECRET", "--uuid"])", std::nullopt,
       R"(args=["--accessToken", "<hidden>", "--uuid"])"},
      {"single-quoted list item", "['--accessToken', 'abc', '--uuid']", std::nullopt,
       "['--accessToken', '<hidden>', '--uuid']"},
      {"quoted list item without a value", R"(["--accessToken"])", std::nullopt, R"(["--accessToken"])"},
      {"unclosed quote stops at the line end", "--accessToken \"abc\nnext", std::nullopt,
       "--accessToken \"<hidden>\nnext"},
      // The key forms are masked in the report too (a logged URL or JSON).
      {"key forms", "GET /x?access_token=abc&y=1 token:zzz accessToken=q)", std::nullopt,
       "GET /x?access_token=<hidden>&y=1 token:<hidden> accessToken=<hidden>)"},
      {"empty key value stays", "token: next", std::nullopt, "token: next"},
      {"key value up to a comma", "{token:abc,user:x}", std::nullopt, "{token:<hidden>,user:x}"},
      // Where no token is known these keys alone stand between it and the report.
      {"JSON member without dashes", R"({"accessToken":"eyJ.SECRET","uuid":"1"})", std::nullopt,
       R"({"accessToken":"<hidden>","uuid":"1"})"},
      {"key and colon", "accessToken: eyJ.SECRET\nnext", std::nullopt, "accessToken: <hidden>\nnext"},
      {"option in lower case", "--accesstoken eyJ.SECRET --uuid 1", std::nullopt,
       "--accesstoken <hidden> --uuid 1"},
      {"escaped quotes", R"(cmd="java --accessToken \"eyJ.SECRET\" --uuid 1")", std::nullopt,
       R"(cmd="java --accessToken \"<hidden>\" --uuid 1")"},
      {"escaped JSON member", R"(\"accessToken\":\"eyJ.SECRET\")", std::nullopt,
       R"(\"accessToken\":\"<hidden>\")"},
      {"value after a blank line", "--accessToken\n\neyJ.SECRET\n--uuid", std::nullopt,
       "--accessToken\n\n<hidden>\n--uuid"},
      {"value after lines of blanks", "arg=--accessToken\r\n  \r\narg=eyJ.SECRET", std::nullopt,
       "arg=--accessToken\r\n  \r\narg=<hidden>"},
      {"a longer word is no key", "accessTokenExpiry: 3600", std::nullopt, "accessTokenExpiry: 3600"},
      {"JDK 17 error report command line",
       "Command Line: -Xmx4096M -Djava.library.path=/home/ivan/g/natives "
       "net.fabricmc.loader.impl.launch.knot."
       "KnotClient --username Ivan --version 1.20.1 --accessToken eyJhbGciOi.SECRET.sig --uuid 0f0e",
       "/home/ivan",
       "Command Line: -Xmx4096M -Djava.library.path=~/g/natives "
       "net.fabricmc.loader.impl.launch.knot.KnotClient "
       "--username Ivan --version 1.20.1 --accessToken <hidden> --uuid 0f0e"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scrub_secrets(c.text, c.home), c.expected) << c.name;
  }
}

// Eight characters is the shortest token that is hidden. A shorter one would match ordinary text:
// hiding the offline "0" would replace every zero in the log. An empty token must leave the text
// alone too, although an empty search string is found at every position.
TEST(HideTokenValue, HidesEveryOccurrenceOfALongEnoughToken) {
  const struct {
    const char* name;
    std::string token;
    std::string text;
    std::string expected;
  } cases[] = {
      {"each form", "eyJhbGciOi.SECRET", "arg=eyJhbGciOi.SECRET\n\"eyJhbGciOi.SECRET\",x=eyJhbGciOi.SECRET",
       "arg=<hidden>\n\"<hidden>\",x=<hidden>"},
      {"offline placeholder left alone", "0", "--xuid 0 --accessToken 0", "--xuid 0 --accessToken 0"},
      {"exactly the shortest hidden length", "12345678", "x 12345678 y", "x <hidden> y"},
      {"one character shorter", "1234567", "x 1234567 y", "x 1234567 y"},
      {"no token", "", "text", "text"},
  };
  // The text goes first in the call although the table lists the token first; both are strings, so
  // a swap would compile.
  for (const auto& c : cases) EXPECT_EQ(hide_token_value(c.text, c.token), c.expected) << c.name;
}

// The nick is compared without regard to case, but the text around it keeps its own spelling. "İ"
// takes two bytes in UTF-8 and its full lower-case form three, so a position found in lower-cased
// text has to be carried back to the original: in "İSTEVE" the nick begins at byte 2, not 3. "ẞ"
// folds to "ss", and the nick "Stras" would end between those two letters, so nothing is masked.
TEST(ScrubCrashText, MasksBuildNickAndFoldsToOneLine) {
  struct Case {
    const char* name;
    std::string text;
    // Blanks around it are trimmed first, and a nick shorter than three letters is not masked,
    // since it would hit parts of common words.
    std::string player;
    std::string expected;
  } cases[] = {
      {"profile folder, backslash", "at C:\\g\\profiles\\zelvik-rp\\mods\\a.jar", "Steve",
       "at C:\\g\\profiles\\<build>\\mods\\a.jar"},
      {"profile folder, slashes", "profiles//x", "Steve", "profiles/<build>/x"},
      {"nick in any case", "player STEVE joined; steve left", "Steve", "player <nick> joined; <nick> left"},
      {"two-letter nick never masked", "Al was here", "Al", "Al was here"},
      {"three-letter nick masked", "Bob was here", "Bob", "<nick> was here"},
      // A letter whose lower case has another length changes nothing elsewhere.
      {"nick beside a letter that lower-cases longer", "İzmir: STEVE joined; steve left", "Steve",
       "İzmir: <nick> joined; <nick> left"},
      {"nick right after such a letter", "İSTEVE", "Steve", "İ<nick>"},
#ifndef _WIN32
      // Full case folding ("ß" as "ss") is ICU's; Windows lower-cases by its own tables.
      {"nick spelled with such letters", "STRAẞE and strasse", "Straße", "<nick> and <nick>"},
#endif
      {"a match ending inside one letter's folding is none", "STRAẞE", "Stras", "STRAẞE"},
      {"padded nick trimmed", "Steve!", "  Steve ", "<nick>!"},
      {"token key after nick", "user=Steve token:abc", "Steve", "user=<nick> token:<hidden>"},
      {"lines folded", "a\n\n  b\tc\r\n", "xyz", "a b c"},
  };
  for (const auto& c : cases) {
    // No home is passed, so every change in these rows comes from the nick, the build folder, a
    // token key or the folding.
    EXPECT_EQ(scrub_crash_text(c.text, std::nullopt, c.player), c.expected) << c.name;
  }
}

TEST(ScrubCrashText, CutsToThreeHundredCharacters) {
  std::string text;
  // Each "ж" is two bytes in UTF-8, which tells a limit in characters from one in bytes: the 300
  // characters kept are 150 * 2 + 150 = 450 bytes. The last line break leaves no blank behind,
  // hence 399 and not 400.
  for (int i = 0; i < 200; ++i) text += "ж\n";
  // Folded to "ж ж … ж" (399 characters); the first 300 are 150 letters, each with its blank.
  std::string expected;
  // The expected text ends in a blank, so nothing is trimmed after the cut.
  for (int i = 0; i < 150; ++i) expected += "ж ";
  // An empty nick masks nothing.
  EXPECT_EQ(scrub_crash_text(text, std::nullopt, ""), expected);
}

}  // namespace
}  // namespace zelvik
