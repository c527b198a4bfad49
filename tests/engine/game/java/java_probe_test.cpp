#include "engine/game/java/java_probe.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "base/utf8_path.hpp"
#include "fake_java.hpp"
#include "support/answers/recording_event_sink.hpp"
#include "support/files/temp_dir.hpp"
#include "support/files/write_time.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(JavaProbe, TheMachinesJdkIsProbedOnceAndCached) {
  // A wrapper that counts its runs and hands over to the real JDK.
  test::TempDir dir;
  const fs::path java = dir / "bin/java";
  test::write_script(java, fmt::format("#!/bin/sh\necho run >> '{}'\nexec '{}/bin/java' \"$@\"\n",
                                       (dir / "runs").string(), test::kMachineJdk));
  EXPECT_EQ(probe_java_version(java), 17u);
  EXPECT_EQ(probe_java_version(java), 17u);
  EXPECT_EQ(test::java_runs(dir / "runs"), 1u);
}

TEST(JavaProbe, ANewStampRunsTheProgramAgain) {
  test::TempDir dir;
  const fs::path java = dir / "java";
  test::write_fake_java(java, test::version_output("21.0.2"), dir / "runs");
  EXPECT_EQ(probe_java_version(java), 21u);
  EXPECT_EQ(probe_java_version(java), 21u);
  EXPECT_EQ(test::java_runs(dir / "runs"), 1u);

  // Replaced by another version: the stamp changes, the answer too.
  test::write_fake_java(java, test::version_output("1.8.0_392"), dir / "runs");
  fs::last_write_time(java, fs::last_write_time(java) + 1h);
  EXPECT_EQ(probe_java_version(java), 8u);
  EXPECT_EQ(probe_java_version(java), 8u);
  EXPECT_EQ(test::java_runs(dir / "runs"), 2u);

  // Replaced within the same second: another stamp still (in whole seconds
  // the old answer would stay).
  const auto second = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(java)) + 1h;
  test::set_write_time(java, second + 100ms);
  EXPECT_EQ(probe_java_version(java), 8u);
  test::write_fake_java(java, test::version_output("21.0.2"), dir / "runs");
  test::set_write_time(java, second + 600ms);
  EXPECT_EQ(probe_java_version(java), 21u);
  EXPECT_EQ(test::java_runs(dir / "runs"), 4u);
}

TEST(JavaProbe, FailuresAreNotCached) {
  test::TempDir dir;
  const fs::path java = dir / "java";
  test::write_fake_java(java, "Error: could not find libjava.so\n", dir / "runs");
  EXPECT_EQ(probe_java_version(java), std::nullopt);
  EXPECT_EQ(probe_java_version(java), std::nullopt);
  EXPECT_EQ(test::java_runs(dir / "runs"), 2u);
  EXPECT_EQ(probe_java_version(dir / "missing"), std::nullopt);
}

TEST(JavaProbe, PickedUpOptionsComeFirstAndAreSkipped) {
  test::ScopedEnv options("JAVA_TOOL_OPTIONS", "-Dfoo=1");
  const auto output = java_version_output(utf8_path(test::kMachineJdk) / "bin/java");
  ASSERT_TRUE(output.has_value());
  EXPECT_TRUE(output->starts_with("Picked up JAVA_TOOL_OPTIONS: -Dfoo=1\n")) << *output;
  const auto line = run_java_version(utf8_path(test::kMachineJdk) / "bin/java");
  ASSERT_TRUE(line.has_value());
  EXPECT_TRUE(line->starts_with("openjdk version \"17.")) << *line;
}

TEST(JavaProbe, AHangingJavaIsKilledAndTheLaunchGoesOn) {
  test::TempDir dir;
  const fs::path java = dir / "java";
  test::write_java_stand_in(java, {.version = "openjdk version \"8\"\n", .answer_hangs = true});
  test::RecordingEventSink app;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_java_version(java, 300ms), std::nullopt);
  // The launch keeps the chosen Java it could not judge.
  EXPECT_EQ(warn_if_java_too_old(app, java, 21, "1.21.4", 300ms), java);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  EXPECT_TRUE(app.events().empty());
}

TEST(JavaProbe, TooOldJavaIsDroppedWithAWarning) {
  test::TempDir dir;
  test::write_fake_java(dir / "java17", test::kOpenJdk17Version);
  test::write_fake_java(dir / "java21", test::version_output("21.0.5"));
  test::RecordingEventSink app;
  EXPECT_EQ(warn_if_java_too_old(app, dir / "java17", 21, "1.21.4"), std::nullopt);
  ASSERT_EQ(app.events().size(), 1u);
  EXPECT_EQ(app.events()[0].first, "launch-warning");
  EXPECT_EQ(app.events()[0].second,
            "\"Выбранная Java 17 слишком старая для Minecraft 1.21.4 — нужна 21 или новее. Запускаем на "
            "подходящей Java\"");

  EXPECT_EQ(warn_if_java_too_old(app, dir / "java21", 17, "1.20.1"), dir / "java21");
  EXPECT_EQ(warn_if_java_too_old(app, dir / "java17", 17, "1.20.1"), dir / "java17");
  EXPECT_EQ(app.events().size(), 1u);
}

}  // namespace
}  // namespace zelvik
