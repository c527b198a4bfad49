/*
 * Pins the exact wording a player reads when Java cannot be started or the game ends early. One
 * group of checks turns operating system error codes into a failure kind and a sentence with a
 * hint; the others take captured process output and test how a damaged runtime is recognised,
 * which lines are kept and how they are joined to the exit code. Messages are mostly compared
 * whole, so a changed dash, space or line break in the produced text fails here. Tests that deal
 * with paths first create an isolated home, because that folder is shown as ~.
 */
#include "engine/game/launch/java_start_failure.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include "engine/core/fs/io_error.hpp"
#include "support/files/temp_dir.hpp"

namespace zelvik {
namespace {

// Errno values belong to the generic category, so these rows mean the same on every platform; the
// raw Windows numbers further down need the system category instead.
std::error_code os_error(int code) { return {code, std::generic_category()}; }

TEST(JavaStartError, MapsTheSystemsRefusalsToTheirHints) {
  // Has to exist before the Java path is built and stay alive to the end, since the expected
  // ~/rt/bin/java form depends on the path lying inside the current home.
  test::IsolatedHome home;
  const auto java = home.home() / "rt" / "bin" / "java";
  // Built with the path type and path_text rather than written out, so that the separators agree
  // with the platform running the test.
  const std::string shown = path_text(std::filesystem::path("~") / "rt" / "bin" / "java");
  // The hints start with a full stop because they are appended straight after the path. With an
  // empty hint the sentence simply ends at the path.
  constexpr std::string_view kAntivirus =
      ". Java не дал запустить антивирус — добавь папку лаунчера в его исключения и запусти ещё раз";
  constexpr std::string_view kBusy =
      ". Файл Java занят другой программой (чаще всего антивирусом) — подожди минуту и запусти ещё раз";
  struct Case {
    std::error_code error;
    JavaStartFailure kind;
    std::string_view hint;
  };
  // EACCES and EPERM share one kind and one hint, as do ENOENT and ENOTDIR. ENOEXEC falls through
  // to the kind without advice.
  const Case cases[] = {
      {os_error(ENOENT), JavaStartFailure::not_found, ""},
      {os_error(ENOTDIR), JavaStartFailure::not_found, ""},
      {os_error(EACCES), JavaStartFailure::permission, kAntivirus},
      {os_error(EPERM), JavaStartFailure::permission, kAntivirus},
      {os_error(ETXTBSY), JavaStartFailure::busy, kBusy},
      {os_error(ENOEXEC), JavaStartFailure::other, ""},
#ifdef _WIN32
      // What CreateProcessW itself answers: a missing file or folder, access
      // denied, a file blocked as a virus, a file in use, not a program.
      {{2, std::system_category()}, JavaStartFailure::not_found, ""},
      {{3, std::system_category()}, JavaStartFailure::not_found, ""},
      {{5, std::system_category()}, JavaStartFailure::permission, kAntivirus},
      {{225, std::system_category()}, JavaStartFailure::permission, kAntivirus},
      {{32, std::system_category()}, JavaStartFailure::busy, kBusy},
      {{193, std::system_category()}, JavaStartFailure::other, ""},
#endif
  };
  for (const auto& c : cases) {
    // All rows share the assertions below, so the trace is what tells which error code failed.
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(classify_java_start_failure(c.error), c.kind);
    EXPECT_EQ(java_start_error_text(c.error, java),
              "Запуск Java: " + system_error_text(c.error) + " — " + shown + std::string(c.hint));
  }
}

TEST(BrokenJavaOutput, RecognisesADamagedRuntimeInAnyLetterCase) {
  for (std::string_view text : {"Error: could not find java.dll", "ERROR: COULD NOT FIND JAVA.DLL",
                                "Error: could not find Java SE Runtime Environment.", "Error loading: /x/libjvm.so",
                                "java/lang/NoClassDefFoundError: java/lang/Object", "Failed setting boot class path.",
                                "Error: missing `server' JVM at `/rt/lib/server/libjvm.so'.",
                                "Error: could not open `/rt/lib/jvm.cfg'"}) {
    EXPECT_TRUE(is_broken_java_output(text)) << text;
  }
  // Near misses: the same words without the quote marks around server or the jvm.cfg path are not
  // enough, and neither is an ordinary Java exception.
  for (std::string_view text : {"", "Error: missing server JVM", "Exception in thread \"main\" java.lang.Error",
                                "Error: could not open /rt/lib/jvm.cfg"}) {
    EXPECT_FALSE(is_broken_java_output(text)) << text;
  }
}

TEST(FilterJavaOutput, DropsBlankLinesAgentChatterAndOptionNotices) {
  // The carriage return before a line feed goes, but the spaces of "  indented " stay. A lone #
  // counts as blank, the agent's INFO line is dropped while its WARNING survives, "picked up"
  // matches in lower case too, and the final line needs no line feed to be kept.
  EXPECT_EQ(filter_java_output("Picked up JAVA_TOOL_OPTIONS: -Xss4m\r\n  \n#\n[authlib-injector] [INFO] hi\n"
                               "[authlib-injector] [WARNING] careful\n  indented \r\npicked up _JAVA_OPTIONS: x\nlast"),
            (std::vector<std::string>{"[authlib-injector] [WARNING] careful", "  indented ", "last"}));
  EXPECT_TRUE(filter_java_output("").empty());
}

TEST(ExplainExitCode, PicksTheLinesThatExplainTheEnd) {
  test::IsolatedHome home;
  const std::string home_text = path_text(home.home());
  struct Case {
    const char* name;
    // An empty value stands for an end without an exit code, which has its own wording, distinct
    // from any number.
    std::optional<int32_t> code;
    std::string output;
    std::string message;
  };
  // Each message is the code, then the chosen reason lines trimmed and joined with " | ", then a
  // line break and the filtered output without its final line feed. With no output the text stops
  // at a full stop after the code. Negative codes are printed as unsigned 32-bit hexadecimal: -2
  // becomes 0xFFFFFFFE.
  const Case cases[] = {
      {"generic closing lines only: the last one, with the Windows description",
       static_cast<int32_t>(0xC0000135),
       "Error: Could not create the Java Virtual Machine.\nError: A FATAL EXCEPTION HAS OCCURRED. Program will exit.\n",
       "Игра не запустилась (код 0xC0000135 — не найдена системная библиотека — поставь Microsoft Visual C++ "
       "Redistributable): Error: A FATAL EXCEPTION HAS OCCURRED. Program will exit.\n"
       "Error: Could not create the Java Virtual Machine.\nError: A FATAL EXCEPTION HAS OCCURRED. Program will "
       "exit."},
      {"no output", 1, "", "Игра не запустилась (код 1)."},
      {"no code", std::nullopt, "", "Игра не запустилась (код без кода)."},
      {"an unknown negative code shows only its hexadecimal form", -2, "",
       "Игра не запустилась (код 0xFFFFFFFE)."},
      {"a signal death on Linux reads as 128 + the signal", 134, "", "Игра не запустилась (код 134)."},
      {"the line after an initialization error is its reason", 1,
       "Picked up JAVA_TOOL_OPTIONS: -Dx=1\nError occurred during initialization of VM\n  Too small maximum heap\n",
       "Игра не запустилась (код 1): Error occurred during initialization of VM | Too small maximum heap\n"
       "Error occurred during initialization of VM\n  Too small maximum heap"},
      {"at most two error lines, the home folder shown as ~", 1,
       "info\nException in thread \"main\" java.lang.IllegalStateException: " + home_text +
           "/mods broken\nCaused by: invalid mod\nfailed again\n",
       "Игра не запустилась (код 1): Exception in thread \"main\" java.lang.IllegalStateException: ~/mods "
       "broken | Caused by: invalid mod\ninfo\nException in thread \"main\" java.lang.IllegalStateException: "
       "~/mods broken\nCaused by: invalid mod\nfailed again"},
      {"the nick and a token in a key form are masked", 1,
       "Exception in thread \"main\" java.lang.IllegalStateException: STEVE's --accessToken: eyJ.SECRET\n",
       "Игра не запустилась (код 1): Exception in thread \"main\" java.lang.IllegalStateException: <nick>'s "
       "--accessToken: <hidden>\nException in thread \"main\" java.lang.IllegalStateException: <nick>'s "
       "--accessToken: <hidden>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The nick is given as "Steve" while one output says STEVE, so masking has to ignore letter
    // case.
    EXPECT_EQ(explain_exit_code(c.code, c.output, "Steve"), c.message);
  }
}

TEST(ExplainExitCode, ShowsOnlyTheLastTwentyLines) {
  std::string output;
  for (int i = 1; i <= 25; ++i) output += "line " + std::to_string(i) + "\n";
  const auto message = explain_exit_code(3, output, "Steve");
  EXPECT_TRUE(message.starts_with("Игра не запустилась (код 3): line 25\nline 6\n")) << message;
  EXPECT_TRUE(message.ends_with("\nline 25")) << message;
  EXPECT_EQ(message.find("line 5\n"), std::string::npos);
}

}  // namespace
}  // namespace zelvik
