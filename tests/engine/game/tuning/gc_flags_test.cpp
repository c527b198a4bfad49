/*
 * Checks how the JVM argument line is prepared: which G1 flags a self-tuning profile contributes,
 * how an -XX argument is reduced to its option name, and how adapt_jvm_flags rewrites a whole line
 * for a given Java major version. The table cases compare complete vectors, so the order of
 * arguments counts as much as their presence. The last test hands such lines to a real java
 * process and judges them by exit code, which ties the expected vectors to what a JVM accepts.
 * Only that test needs java on the machine.
 */
#include "engine/game/tuning/gc_flags.hpp"

#include <gtest/gtest.h>

#include "engine/game/profiles/profile_dir.hpp"
#include "platform/process_group.hpp"
#include "platform/program_launch.hpp"
#include "support/files/temp_dir.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

using Args = std::vector<std::string>;

// Heap argument first, then the whole G1 table: the starting line of both the self-tuning case and
// the real JVM test.
Args with_auto_tune(std::string_view heap) {
  Args args{std::string(heap)};
  args.insert(args.end(), g1_profile_flags.begin(), g1_profile_flags.end());
  return args;
}

// The line is taken by value because adapt_jvm_flags edits its argument in place. The caller's
// line stays as it was, so the JVM test can run one line both raw and adapted.
Args adapted(Args args, std::optional<uint32_t> major) {
  adapt_jvm_flags(args, major);
  return args;
}

// The first check runs before a settings file is written, so it covers the default. Once the file
// says false the result is empty, not a reduced table.
TEST(AutoTuneFlags, AreTheG1TableWhileTheProfileTunesItself) {
  test::IsolatedHome home;
  const Args table(g1_profile_flags.begin(), g1_profile_flags.end());
  EXPECT_EQ(auto_tune_flags("main"), table) << "autoTune defaults to on";
  EXPECT_EQ(table.front(), "-XX:+UseG1GC");
  EXPECT_EQ(table.back(), "-XX:MaxTenuringThreshold=1");
  test::write_file(profile_dir("main") / "zelvik-profile.json", R"({"autoTune": false})");
  EXPECT_EQ(auto_tune_flags("main"), Args{});
}

// The -XX: prefix is matched with its case. Without it the result is nullopt, while a bare -XX:
// gives an empty name, so the two stay distinct. At most one sign is removed (+-Twice gives
// -Twice), and the value is cut at the first equals sign (+A=b=c gives A).
TEST(XxOptionName, IsTheNameWithoutSignOrValue) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"-XX:+UseG1GC", "UseG1GC"},
      {"-XX:-UseG1GC", "UseG1GC"},
      {"-XX:G1NewSizePercent=30", "G1NewSizePercent"},
      {"-XX:+A=b=c", "A"},
      {"-XX:", ""},
      {"-XX:+-Twice", "-Twice"},
      {"-xx:+UseG1GC", std::nullopt},
      {"-Xmx4096M", std::nullopt},
  };
  for (const auto& [arg, name] : cases) EXPECT_EQ(xx_option_name(arg), name) << arg;
}

TEST(AdaptJvmFlags, CleansTheArgumentsForTheJavaThatRunsThem) {
  struct Case {
    const char* name;
    Args args;
    // nullopt stands for a Java whose version could not be told; then no option is dropped on
    // account of the version.
    std::optional<uint32_t> major;
    Args expected;
  };
  // In these rows an added ignore option goes to the front, or right behind a leading -Xmx, and
  // the unlock goes right before the first option that needs it. Take +UseZGC, -Dx=1, +UseG1GC:
  // the last enabled collector wins, so ZGC goes, -Dx=1 keeps its place and the unlock lands
  // before G1.
  const Case cases[] = {
      {"empty", {}, 17, {"-XX:+IgnoreUnrecognizedVMOptions"}},
      {"the self-tuning line",
       with_auto_tune("-Xmx4096M"),
       21,
       {"-Xmx4096M", "-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
        "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=50", "-XX:+DisableExplicitGC",
        "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40", "-XX:G1HeapRegionSize=8M",
        "-XX:G1ReservePercent=20", "-XX:G1HeapWastePercent=5", "-XX:G1MixedGCCountTarget=4",
        "-XX:InitiatingHeapOccupancyPercent=15", "-XX:G1MixedGCLiveThresholdPercent=90",
        "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32", "-XX:+PerfDisableSharedMem",
        "-XX:MaxTenuringThreshold=1"}},
      {"an earlier collector gives way to the last",
       {"-XX:+UseZGC", "-Dx=1", "-XX:+UseG1GC"},
       17,
       {"-XX:+IgnoreUnrecognizedVMOptions", "-Dx=1", "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC"}},
      {"the same collector twice stays twice",
       {"-XX:+UseG1GC", "-XX:+UseG1GC"},
       17,
       {"-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
        "-XX:+UseG1GC"}},
      {"a disabling form is no choice of collector",
       {"-XX:-UseZGC", "-XX:+UseSerialGC"},
       17,
       {"-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UnlockExperimentalVMOptions", "-XX:-UseZGC",
        "-XX:+UseSerialGC"}},
      {"a locking option goes, an unlock already in front stays",
       {"-XX:+UnlockExperimentalVMOptions", "-XX:-UnlockExperimentalVMOptions", "-XX:+UseZGC",
        "-XX:+UnlockExperimentalVMOptions"},
       17,
       {"-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UnlockExperimentalVMOptions", "-XX:+UseZGC",
        "-XX:+UnlockExperimentalVMOptions"}},
      {"an unlock after the first option that needs it moves in front of it",
       {"-Xmx2G", "-XX:TrimNativeHeapInterval=0", "-XX:+UnlockExperimentalVMOptions"},
       17,
       {"-Xmx2G", "-XX:+IgnoreUnrecognizedVMOptions", "-XX:+UnlockExperimentalVMOptions",
        "-XX:TrimNativeHeapInterval=0"}},
      {"no option needs unlocking: nothing added",
       {"-Xss1M", "-XX:+UnlockExperimentalVMOptions"},
       17,
       {"-XX:+IgnoreUnrecognizedVMOptions", "-Xss1M", "-XX:+UnlockExperimentalVMOptions"}},
      {"an existing ignore option of either sign is kept alone",
       {"-Xmx2G", "-XX:-IgnoreUnrecognizedVMOptions"},
       17,
       {"-Xmx2G", "-XX:-IgnoreUnrecognizedVMOptions"}},
      {"options Java 8 does not know are dropped",
       {"--enable-native-access=ALL-UNNAMED", "--sun-misc-unsafe-memory-access=allow",
        "--enable-native-access"},
       8,
       {"-XX:+IgnoreUnrecognizedVMOptions"}},
      {"Java 16 still lacks native access",
       {"--enable-native-access=ALL-UNNAMED"},
       16,
       {"-XX:+IgnoreUnrecognizedVMOptions"}},
      {"Java 17 keeps native access",
       {"--enable-native-access=ALL-UNNAMED", "--sun-misc-unsafe-memory-access=allow"},
       17,
       {"-XX:+IgnoreUnrecognizedVMOptions", "--enable-native-access=ALL-UNNAMED"}},
      {"Java 23 keeps both",
       {"--enable-native-access=ALL-UNNAMED", "--sun-misc-unsafe-memory-access=allow"},
       23,
       {"-XX:+IgnoreUnrecognizedVMOptions", "--enable-native-access=ALL-UNNAMED",
        "--sun-misc-unsafe-memory-access=allow"}},
      {"an unknown version drops nothing",
       {"--enable-native-access=ALL-UNNAMED", "--sun-misc-unsafe-memory-access=allow"},
       std::nullopt,
       {"-XX:+IgnoreUnrecognizedVMOptions", "--enable-native-access=ALL-UNNAMED",
        "--sun-misc-unsafe-memory-access=allow"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(adapted(c.args, c.major), c.expected);
  }
}

// With -version the JVM parses the whole line, prints its version and exits. The result is -1 when
// java is not found, the process cannot be adopted or wait gives no code, so 0 means a JVM that
// started and ended well.
int run_java_version(const Args& jvm_args) {
  const auto java = platform::find_program("java");
  if (!java) return -1;
  Args argv{java->string()};
  argv.insert(argv.end(), jvm_args.begin(), jvm_args.end());
  argv.push_back("-version");
  test::SpawnedProcess process(argv);
  auto leader = platform::ProcessGroupLeader::adopt(process.pid());
  if (!leader) return -1;
  const auto code = (*leader)->wait();
  // The group leader has already waited for the child, so the wrapper is told that the process is
  // gone before it leaves scope.
  process.reaped();
  return code.value_or(-1);
}

// The machine's JDK 17 refuses an experimental option before its unlock and an
// option it does not know; the adapted line starts.
TEST(AdaptJvmFlags, TheRealJvmStartsWithTheAdaptedLine) {
  // Without java each run below would give -1, so the test stops here with the plain cause.
  ASSERT_TRUE(platform::find_program("java").has_value());
  Args line = with_auto_tune("-Xmx512M");
  line.push_back("--sun-misc-unsafe-memory-access=allow");
  line.push_back("-XX:+UseSerialGC");
  // Takes out every unlock and puts one at the very end, behind the experimental options that need
  // it. Both lines also enable two collectors, G1 and Serial, a conflict that adapting settles for
  // the last one.
  Args refused = line;
  std::erase(refused, "-XX:+UnlockExperimentalVMOptions");
  refused.push_back("-XX:+UnlockExperimentalVMOptions");
  EXPECT_NE(run_java_version(refused), 0);
  EXPECT_EQ(run_java_version(adapted(line, 17)), 0);
  EXPECT_EQ(run_java_version(adapted(refused, 17)), 0);
}

}  // namespace
}  // namespace zelvik
