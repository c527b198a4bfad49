/*
 * Feeds made-up logs as strings to the functions that explain a crash and compares what they
 * return with fixed texts, touching no files. Most tests walk a table of rows whose name is
 * printed when a check fails. The kind and reason given to analyze_crash_cause come back
 * unchanged, while it works out the cause and the tail from the log. classify_crash names the kind
 * and the Russian reason from the log alone, and needs_gpu_fallback decides from a kind, a cause
 * and the log together. The player's texts are compared whole, so a new wording has to be changed
 * here too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/game/crash/crash_cause.hpp"
#include "engine/game/crash/crash_classify.hpp"
#include "engine/game/crash/stack_trace.hpp"

namespace zelvik {
namespace {

// A JVM error report as JDK 17 writes it on Linux (trimmed).
const std::string kLinuxJvmCrash =
    "#\n"
    "# A fatal error has been detected by the Java Runtime Environment:\n"
    "#\n"
    "#  SIGSEGV (0xb) at pc=0x00007f3c5d2a1b2c, pid=4242, tid=4243\n"
    "#\n"
    "# JRE version: OpenJDK Runtime Environment (17.0.15+6) (build 17.0.15+6-Debian-1deb12u1)\n"
    "# Problematic frame:\n"
    "# V  [libjvm.so+0x8a1b2c]  Unsafe_PutInt+0x4c\n"
    "#\n";

// Each row holds the rule that must win for its log. Parts of a cause are joined with " | " and
// lose their indentation. Of the three "requires" lines in the first row the first two are kept,
// and the "recommends" line before them does not count. The crash report row joins the exception
// with the last "Caused by" of its chain, so "first" is passed over for "root".
TEST(CrashCause, PicksCauseByFirstMatchingRule) {
  struct Case {
    const char* name;
    std::string log;
    // An exact match, not a fragment: a leftover log prefix, tab or third dependency line fails
    // the row.
    std::string cause;
  } cases[] = {
      {"dependency lines, recommends ignored, two kept",
       "[12:00:01] [main/ERROR]: Mod 'a' recommends mod 'b'\n"
       "[12:00:01] [main/ERROR]: Mod 'Sodium Extra' (sodium-extra) requires any version of mod 'sodium', "
       "which is "
       "missing!\n"
       "\t - Mod 'X' requires mod 'y', which is missing!\n"
       "\t - Mod 'Z' requires mod 'w', which is missing!\n",
       "Mod 'Sodium Extra' (sodium-extra) requires any version of mod 'sodium', which is missing! | - Mod "
       "'X' "
       "requires mod 'y', which is missing!"},
      {"JVM fatal error on Linux", kLinuxJvmCrash,
       "SIGSEGV (0xb) | V  [libjvm.so+0x8a1b2c]  Unsafe_PutInt+0x4c"},
      {"windows JVM fatal error with a driver frame",
       "# EXCEPTION_ACCESS_VIOLATION (0xc0000005) at pc=0x1, pid=1\n# Problematic frame:\n# C  "
       "[atio6axx.dll+0x1]\n",
       "EXCEPTION_ACCESS_VIOLATION (0xc0000005) | C  [atio6axx.dll+0x1]"},
      {"crash report with Caused by",
       "---- Minecraft Crash Report ----\nDescription: Initializing game\n\n"
       "java.lang.NullPointerException: boom\n\tat a.b.C.d(C.java:1)\n"
       "Caused by: java.lang.IllegalStateException: first\n\tat x\n\t... 3 more\n"
       "Caused by: java.io.IOException: root\n\tat y\nA detailed walkthrough\n",
       "java.lang.NullPointerException: boom | Caused by: java.io.IOException: root"},
      {"uncaught exception",
       "hello\nException in thread \"main\" java.lang.RuntimeException: x\n\tat a.b(c)\n",
       "Exception in thread \"main\" java.lang.RuntimeException: x"},
      {"exception inside an INFO record is quiet",
       "[12:00] [main/INFO]: java.lang.IllegalArgumentException: fine\n\tat a.b(c)\n"
       "[12:01] [main/ERROR]: java.lang.IllegalStateException: bad\n",
       "java.lang.IllegalStateException: bad"},
      {"log prefix removed", "[12:00:01] [Render thread/FATAL]: Game crashed hard\n", "Game crashed hard"},
      {"last error record", "[1] [main/ERROR]: first\n[2] [main/ERROR]: second\n[3] [main/WARN]: w\n",
       "second"},
      {"last non-frame line", "starting\nsomething odd\n\tat a.b.c(D.java:1)\n\n", "something odd"},
      {"empty log", "", ""},
  };
  for (const auto& c : cases) {
    // The reason and kind are arbitrary words here, which shows that they are handed through and
    // have no part in choosing these causes.
    const auto analysis = analyze_crash_cause(c.log, "reason", "kind");
    EXPECT_EQ(analysis.cause, c.cause) << c.name;
    EXPECT_EQ(analysis.reason, "reason") << c.name;
    EXPECT_EQ(analysis.kind, "kind") << c.name;
  }
}

// The end of a JVM error report is its thread section's machine-level blocks:
// the tail the player reads skips them and ends with what a person reads.
TEST(CrashCause, TheTailSkipsTheMachineBlocksOfAJvmReport) {
  // The part worth reading: the frame, the Java frames and the siginfo line. It closes with a
  // blank line, which the expected tails lack, so trailing blank lines are dropped.
  const std::string frames =
      "# Problematic frame:\n# V  [libjvm.so+0xed2f94]  Unsafe_PutLong+0x124\n"
      "Java frames: (J=compiled Java code, j=interpreted, Vv=VM code)\n"
      "j  Crash.main([Ljava/lang/String;)V+25\n\n"
      "siginfo: si_signo: 11 (SIGSEGV), si_code: 1 (SEGV_MAPERR), si_addr: 0x0000000000000000\n\n";
  // Blank lines stand inside the blocks as well as between them: "Register to memory mapping:" has
  // one directly below its heading. A blank line therefore cannot be taken as the end of a block,
  // or "RAX=0x0 is NULL" would get through.
  const std::string machine =
      "Registers:\nRAX=0x0000000000000000, RBX=0x00007f7a28017f30\n  MXCSR=0x00001fa0\n\n\n"
      "Register to memory mapping:\n\nRAX=0x0 is NULL\nR10=0x00007f7a1894458b is at code_begin+843\n"
      "method entry point (kind = native)  [0x00007f7a18944240, 0x00007f7a18944aa0]  2144 bytes\n\n"
      "Top of Stack: (sp=0x00007f7a2cbfe6f0)\n0x00007f7a2cbfe6f0:   00007f79b3415110 0000000000000000\n\n"
      "Instructions: (pc=0x00007f7a2ded2f94)\n0x00007f7a2ded2e94:   00 00 83 f8 01 0f 87 39\n\n"
      "Stack slot to memory mapping:\nstack at sp + 1 slots: 0x0 is NULL\n\n"
      "[MachCode]\n  0x00007f7a1894458b: 4d89 7500\n[/MachCode]\n\n";
  const struct {
    const char* name;
    std::string log;
    // Only the end is given, because the start is the same game line in both rows.
    std::string tail_end;
  } cases[] = {
      {"Java 17: the blocks end the report", frames + machine,
       "j  Crash.main([Ljava/lang/String;)V+25\n\n"
       "siginfo: si_signo: 11 (SIGSEGV), si_code: 1 (SEGV_MAPERR), si_addr: 0x0000000000000000"},
      {"Java 8: the stack follows the blocks", machine + "Stack: [0x7f,0x80]\n" + frames,
       "Stack: [0x7f,0x80]\n# Problematic frame:\n# V  [libjvm.so+0xed2f94]  Unsafe_PutLong+0x124\n"
       "Java frames: (J=compiled Java code, j=interpreted, Vv=VM code)\n"
       "j  Crash.main([Ljava/lang/String;)V+25\n\n"
       "siginfo: si_signo: 11 (SIGSEGV), si_code: 1 (SEGV_MAPERR), si_addr: 0x0000000000000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The game's line is put in front of a report longer than eighteen lines. It can stay in the
    // tail only if the machine blocks are dropped before the last lines are counted; counting
    // first would push it out.
    const auto tail = analyze_crash_cause("[main/INFO]: the game's last line\n" + c.log, "", "jvm_fatal").tail;
    EXPECT_TRUE(tail.starts_with("[main/INFO]: the game's last line\n")) << tail;
    EXPECT_TRUE(tail.ends_with(c.tail_end)) << tail;
    // Words taken from different blocks, so that one block slipping through is named in the
    // failure. "slots" guards the "Stack slot to memory mapping" block, whose heading begins like
    // the "Stack: [" line that the Java 8 row has to keep.
    for (const char* machine_word : {"RAX=", "0x00007f7a2cbfe6f0:", "Instructions:", "MachCode", "slots"}) {
      EXPECT_EQ(tail.find(machine_word), std::string::npos) << machine_word;
    }
  }
}

TEST(CrashCause, TailIsLastEighteenLines) {
  std::string log;
  for (int i = 1; i <= 30; ++i) log += "line " + std::to_string(i) + "\r\n";
  const auto tail = analyze_crash_cause(log, "", "").tail;
  EXPECT_TRUE(tail.starts_with("line 13\nline 14")) << tail;
  EXPECT_TRUE(tail.ends_with("line 30")) << tail;
  // An empty log gives an empty tail even when a reason and a kind are known.
  EXPECT_EQ(analyze_crash_cause("", "r", "k").tail, "");
}

TEST(StackTrace, ExceptionLinesAndRootCause) {
  EXPECT_TRUE(is_exception_line("java.lang.IllegalStateException: message"));
  EXPECT_TRUE(is_exception_line("Caused by: net.minecraft.util.ReportedException: x"));
  // A stack frame can name an exception class, as a constructor call does here, and still must not
  // be taken for the exception itself.
  EXPECT_FALSE(is_exception_line("\tat java.lang.IllegalStateException.<init>(X.java:1)"));
  // A class name needs a package before it, and the next check shows that a bare leading dot does
  // not count as one.
  EXPECT_FALSE(is_exception_line("MyException: no package"));
  EXPECT_FALSE(is_exception_line(".hidden.Exception"));

  const auto lines = log_lines(
      "java.lang.A.BException\n\tat x\nCaused by: a.FirstException\n\tat y\n\t... 4 more\n"
      "Caused by: a.SecondException\n\tat z\nnext record\nCaused by: a.NotThisException\n");
  EXPECT_EQ(root_cause_line(lines, 0), "Caused by: a.SecondException");
  EXPECT_EQ(root_cause_line(lines, 8), std::nullopt);

  const auto tagged =
      log_level_lines("[t/INFO]: a\nframe\n[t/ERROR]: b\nframe\n[x] [main/WARN]: c\n---- Report\n");
  // True marks a quiet line. INFO and WARN records are quiet, ERROR is not, and a line without a
  // level takes that of the record above it. The "----" line breaks this rule: it follows a WARN
  // record but is not quiet, so a crash report printed after one is still read.
  const std::vector<bool> quiet{true, true, false, false, true, false};
  // Stops the test before the loop could index past the end, and shows that the final line break
  // adds no seventh line.
  ASSERT_EQ(tagged.size(), quiet.size());
  for (size_t i = 0; i < quiet.size(); ++i) EXPECT_EQ(tagged[i].second, quiet[i]) << i;
}

// Some logs fit two kinds, and their rows fix which one wins: out-of-memory over a missing
// dependency, and a mod asking for another minecraft over a mod asking for a missing mod. The
// window error counts until the log shows the game got further, as the chat line does. A log of
// blanks is "no_log", while text that fits no rule is "unknown".
TEST(ClassifyCrash, KindsAndReasons) {
  struct Case {
    const char* name;
    std::string log;
    std::string kind;
  } cases[] = {
      {"oom beats missing dependency",
       "java.lang.OutOfMemoryError: Java heap space\nMod 'a' requires mod 'b', which is missing!", "oom"},
      {"certificate",
       "Failed to fetch metadata: javax.net.ssl.SSLHandshakeException: PKIX path building failed",
       "auth_cert"},
      {"system memory", "There is insufficient memory for the Java Runtime Environment to continue.",
       "system_memory"},
      {"java version", "UnsupportedClassVersionError: class file version 61.0", "java_version"},
      {"amd module", "# Problematic frame:\n# C  [atio6axx.dll+0x1]\n", "amd_driver"},
      {"system OpenGL module", "# Problematic frame:\n# C  [opengl32.dll+0x1]\n", "gpu_driver"},
      {"linux libGL", "# Problematic frame:\n# C  [libGLX_mesa.so.0+0x1]\n", "gpu_driver"},
      {"marker in another case never yields a driver", "# problematic frame:\n# C  [atio6axx.dll+0x1]\n",
       "jvm_fatal"},
      {"plain JVM crash", kLinuxJvmCrash, "jvm_fatal"},
      {"mod naming minecraft",
       "Mod 'a' requires version 1.21 of 'minecraft', which is missing!\n"
       "Mod 'b' requires mod 'c', which is missing!",
       "wrong_mc"},
      {"missing mods exception", "net.fabricmc.loader.impl.FormattedException: MissingModsException",
       "missing_deps"},
      {"duplicate", "Found a duplicate mod: x", "conflict"},
      {"mixin", "org.spongepowered.asm.mixin.transformer.throwables.MixinTransformerError", "mixin"},
      {"api", "java.lang.NoSuchMethodError: 'void a.b()'", "api_mismatch"},
      {"window", "GLFW error 65542: WGL: The driver does not appear to support OpenGL", "gpu"},
      {"window but got past it", "[CHAT] hi\nGLFW error 65542: x", "unknown"},
      {"nothing", " \n\t", "no_log"},
      {"unknown", "bye", "unknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classify_crash(c.log).kind, c.kind) << c.name;
  }
  // Both driver kinds give the same advice; the text for the AMD module also names the vendor.
  EXPECT_EQ(
      classify_crash("# Problematic frame:\n# C  [atio6axx.dll+0x1]\n").reason,
      "Игра упала внутри драйвера видеокарты AMD — сама игра тут ни при чём. Обнови драйвер видеокарты до "
      "последней версии, а если это ноутбук — в настройках сборки переключи видеокарту.");
  EXPECT_EQ(classify_crash("# Problematic frame:\n# C  [opengl32.dll+0x1]\n").reason,
            "Игра упала внутри драйвера видеокарты — сама игра тут ни при чём. Обнови драйвер видеокарты до "
            "последней версии, а если это ноутбук — в настройках сборки переключи видеокарту.");
}

TEST(ClassifyCrash, ModProblemText) {
  // Five lines but four mods with a problem, since 'a' stands twice. The first three are named and
  // the rest counted, 4 - 3 = 1; counting lines instead of mods would give 2.
  const auto four = classify_crash(
      "Mod 'a' requires mod 'x', which is missing!\nMod 'b' requires mod 'x', which is missing!\n"
      "Mod 'c' requires mod 'x', which is missing!\nMod 'd' requires mod 'x', which is missing!\n"
      "Mod 'a' requires mod 'y', which is missing!\n");
  EXPECT_EQ(four.kind, "missing_deps");
  EXPECT_EQ(four.reason,
            "Модам не хватает зависимостей: a, b, c и ещё 1. Установи то, что они требуют, или убери их.");
  // The flag set to true picks the text about mods built for another game version, where the text
  // above speaks of missing dependencies. A single name gets no "и ещё" count.
  EXPECT_EQ(
      mod_problem_text({{"sodium", true}}),
      "Моды собраны под другую версию игры: sodium. Обнови их до версии сборки или убери из папки mods.");
  // Blanks inside the quotes are trimmed off.
  EXPECT_EQ(quoted_after("Mod ' x '", "Mod "), "x");
  // Without a closing quote there is no name, rather than the rest of the line being taken for
  // one.
  EXPECT_EQ(quoted_after("Mod 'x", "Mod "), std::nullopt);
  // A name of 61 characters is refused whole, not shortened.
  EXPECT_EQ(quoted_after("Mod '" + std::string(61, 'a') + "'", "Mod "), std::nullopt);
}

// A graphics kind asks for the fallback unless the log shows the game got past its window, as
// "Sound engine started" does. For "unknown" and "jvm_fatal" the log must show that graphics setup
// had begun and the cause must hold no exception. Other kinds, such as "oom", never do in this
// table, even with graphics lines in the log.
TEST(NeedsGpuFallback, Table) {
  struct Case {
    const char* name;
    std::string kind;
    // Written as the analysis joins it. In "x | java.lang.IllegalStateException: y" the exception
    // is the second part, so looking at the start of the cause alone would miss it.
    std::string cause;
    std::string log;
    bool expected;
  } cases[] = {
      {"gpu kind", "gpu", "", "x", true},
      {"driver kinds", "amd_driver", "", "x", true},
      {"got past the window", "gpu", "", "Sound engine started", false},
      {"unknown after graphics setup, no exception", "unknown", "bye", "Backend library: LWJGL version 3",
       true},
      {"unknown, empty cause", "jvm_fatal", "", "Trying GL version 4.6", true},
      {"unknown with an exception cause", "unknown", "x | java.lang.IllegalStateException: y",
       "Backend library: LWJGL", false},
      {"unknown before graphics", "unknown", "", "starting", false},
      {"other kind", "oom", "", "Backend library: LWJGL", false},
  };
  for (const auto& c : cases) {
    // All three arguments are strings, so swapping two of them would still compile.
    EXPECT_EQ(needs_gpu_fallback(c.kind, c.cause, c.log), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace zelvik
