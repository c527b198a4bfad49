/*
 * Tables of input and expected output for the text rules that shape a Java command line: which
 * single JVM options are accepted, how a loader's argument list is cleaned, how a player name is
 * reduced and how an argument is quoted for an arguments file. The functions are tested separately
 * and share no state, so a row can be added without touching the others.
 */
#include "engine/game/launch/jvm_options.hpp"

#include <gtest/gtest.h>

#include "engine/game/launch/args_file.hpp"
#include "engine/game/launch/player_name.hpp"

namespace zelvik {
namespace {

using Args = std::vector<std::string>;

TEST(JvmOptionFilter, Table) {
  // Options are compared without regard to case or surrounding spaces, so "  -CP  " is refused
  // like -cp. Spaces inside an accepted -D option do no harm. Module path options are refused
  // here, although the loader cleaning below keeps -p with its value.
  const std::pair<const char*, bool> cases[] = {
      {"-Dfile.encoding=UTF-8", true},
      {"-XX:+UseG1GC", true},
      {"-Dlog4j2.formatMsgNoLookups=true", true},
      {"--add-opens=java.base/java.lang=ALL-UNNAMED", true},
      {"-DFabricMcEmu= net.minecraft.client.main.Main ", true},
      {"-XX:+PrintFlagsFinal", true},
      {"-javaagent:evil.jar", false},
      {"-XX:OnOutOfMemoryError=calc.exe", false},
      {"  -CP  ", false},
      {"-Dlog4j.configurationFile=evil.xml", false},
      {"-DLOG4J2.CONFIGURATIONFILE=evil.xml", false},
      {"-XX:VMOptionsFile=opts.txt", false},
      // Reads options from a file like -XX:VMOptionsFile; both are refused.
      {"-XX:Flags=.hotspotrc", false},
      {"-xx:flags=opts", false},
      {"-AgentPath:/x.so", false},
      {"-Xbootclasspath/a:x.jar", false},
      {"--module-path=x", false},
      {"--module-path", false},
      {"-p", false},
      {"-Xlog:gc", false},
      {"-Xshare:off", false},
      {"-Djava.security.manager=allow", false},
      {"-Dfabric.addMods=/tmp/mods", false},
      {"C:\\Games\\x.jar", false},
      {"@args.txt", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& [option, allowed] : cases) EXPECT_EQ(is_allowed_jvm_option(option), allowed) << option;
}

TEST(LoaderJvmArguments, Cleaning) {
  // An option and its value are handled as a pair: removing -cp also removes x.jar, and
  // --add-opens with nothing after it is dropped, since Java would otherwise take the next
  // argument as its value. An empty value still counts as a value, so that pair stays.
  const std::pair<Args, Args> cases[] = {
      {{"-cp", "x.jar", "-Dfoo=1"}, {"-Dfoo=1"}},
      {{"-CLASSPATH", "x.jar", "-Dfoo=1"}, {"-Dfoo=1"}},
      {{"--class-path", "-Dfoo=1"}, {"-Dfoo=1"}},  // a hyphen is judged on its own
      {{"--add-opens", "java.base/java.lang=ALL-UNNAMED"},
       {"--add-opens", "java.base/java.lang=ALL-UNNAMED"}},
      {{"--add-opens"}, {}},
      {{"-Dfoo=1", "--add-exports"}, {"-Dfoo=1"}},
      {{"-p", "a.jar:b.jar", "--add-modules", "ALL-MODULE-PATH"},
       {"-p", "a.jar:b.jar", "--add-modules", "ALL-MODULE-PATH"}},
      {{"--add-modules", ""}, {"--add-modules", ""}},
      // An argument file or an option after a module option is judged on its
      // own; the option then waits at the end and goes too.
      {{"--add-opens", "@evil.txt"}, {}},
      {{"-p", "-javaagent:evil.jar"}, {}},
      {{"-p", "-Dfoo=1"}, {"-p", "-Dfoo=1"}},
      {{"-javaagent:evil.jar", "-XX:OnError=cmd", "-Dlog4j.configurationFile=x"}, {}},
      {{"-XX:Flags=.hotspotrc", "-Dok=1"}, {"-Dok=1"}},
      {{"stray-value", "-Dok=1"}, {"-Dok=1"}},
      {{"--patch-module", "java.base=evil.jar", "--upgrade-module-path", "/x"}, {}},
      {{"-DFabricMcEmu= net.minecraft.client.main.Main "},
       {"-DFabricMcEmu= net.minecraft.client.main.Main "}},
  };
  for (const auto& [input, kept] : cases) {
    EXPECT_EQ(clean_loader_jvm_arguments(input), kept) << testing::PrintToString(input);
  }
}

TEST(PlayerName, Sanitize) {
  // Only ASCII letters, digits and the underscore survive, and the cut to 16 characters comes
  // after the removal: four Cyrillic letters followed by 19 digits leave the first 16 digits. A
  // name with nothing left becomes Player.
  const std::pair<const char*, const char*> cases[] = {
      {"Steve", "Steve"},
      {"Игрок_7", "_7"},
      {"Игрок", "Player"},
      {"", "Player"},
      {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
      {"Big Steve", "BigSteve"},
      {"a-b.c$d${x}", "abcdx"},
      {"ЖЖЖЖ1234567890123456789", "1234567890123456"},
  };
  for (const auto& [name, sanitized] : cases) EXPECT_EQ(sanitize_player_name(name), sanitized) << name;
}

// Java reads each line back as the argument it came from (the launch test
// shows it with the real runtime).
TEST(ArgsFileLine, Quoting) {
  // Every argument gets double quotes and a line feed, even an empty one. Backslashes and quotes
  // are escaped, and tab, line feed, carriage return and form feed become two-character escapes,
  // so one argument stays on one line. The last row passes its length, 8 bytes, because the
  // embedded NUL would otherwise end the string; that NUL is dropped and the remaining bytes pass
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"-Xmx4096M", "\"-Xmx4096M\"\n"},
      {R"(C:\Users\Вася\"my" game)", R"("C:\\Users\\Вася\\\"my\" game")" "\n"},
      {"", "\"\"\n"},
      {"a\tb\nc\rd\fe", R"("a\tb\nc\rd\fe")" "\n"},
      {std::string("x\0y\x7f\u0085\u00a0", 8), "\"xy\x7f\u0085\u00a0\"\n"},
  };
  for (const auto& [argument, line] : cases) EXPECT_EQ(quote_args_file_arg(argument), line) << argument;
}

}  // namespace
}  // namespace zelvik
