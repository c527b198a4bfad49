#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/utf8_path.hpp"
#include "engine/game/loaders/run_loader_installer.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/fixture_installer.hpp"
#include "support/game/test_jre.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::FixtureInstallerSpec;
using test::TempDir;

const fs::path kJava = utf8_path(test::kMachineJdk) / "bin" / "java";

TEST(InstallerFailureText, LastThreeLines) {
  struct Row {
    std::string out, err, text;
  };
  const std::string prefix = "Инсталлер загрузчика завершился с ошибкой: ";
  for (const auto& row : std::vector<Row>{
           {"", "a\n\n b \nc\r\nd\n", prefix + "b / c / d"},
           {"out 1\nout 2", " \n\t\n", prefix + "out 1 / out 2"},
           {"ignored", "only", prefix + "only"},
           {"", std::string("bad \xff byte"), prefix + "bad \xEF\xBF\xBD byte"},
           {"", " \n", "Инсталлер загрузчика завершился с ошибкой и ничего не сообщил — чаще всего это антивирус "
                       "или нет доступа к папке игры"},
       }) {
    EXPECT_EQ(installer_failure_text({1, row.out, row.err}), row.text) << row.err;
  }
  // 400 characters, counted as characters (two bytes each here).
  const std::string long_line(1000, 'a');
  std::string cyrillic;
  for (int i = 0; i < 500; ++i) cyrillic += "ж";
  EXPECT_EQ(installer_failure_text({1, "", long_line}), prefix + std::string(400, 'a'));
  EXPECT_EQ(installer_failure_text({1, "", cyrillic}), prefix + cyrillic.substr(0, 800));
}

class InstallerRunTest : public ::testing::Test {
 protected:
  Result<InstallerRun> run(const FixtureInstallerSpec& spec) {
    test::write_file(jar, test::fixture_installer_jar(spec));
    return run_loader_installer(kJava, jar, game.path());
  }
  TempDir game;
  TempDir tmp;
  fs::path jar = tmp / "x-installer.jar";
};

TEST_F(InstallerRunTest, CommandLineFolderAndOutput) {
  auto result = run({.version_id = "v1", .files = {"g/a/1/a-1.jar"}, .out = "hello\n", .err = "warn\n", .exit_code = 3});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 3);
  EXPECT_EQ(result->out, "hello\n");
  EXPECT_EQ(result->err, "warn\n");
  EXPECT_EQ(test::installer_runs(game.path()),
            std::vector<std::string>{game.path().string() + "|--installClient " + game.path().string() + "|true"});
  EXPECT_TRUE(fs::exists(game / "versions/v1/v1.json"));
  EXPECT_TRUE(fs::exists(game / "libraries/g/a/1/a-1.jar"));
}

TEST_F(InstallerRunTest, MegabytesOnBothStreamsDoNotBlockIt) {
  // 8 MiB on each stream, interleaved: a reader of one stream at a time would
  // leave the installer blocked on the other pipe for good.
  auto result = run({.spam_bytes = 8u << 20, .tail = "tail-1\ntail-2\ntail-3\n", .exit_code = 2});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 2);
  EXPECT_EQ(installer_failure_text(*result), "Инсталлер загрузчика завершился с ошибкой: tail-1 / tail-2 / tail-3");
  EXPECT_GT(result->out.size(), 512u * 1024);
}

// A hung installer no longer holds the game folder until the launcher
// restarts: it is stopped at its limit, or at once when the player cancels
// (or the launcher ends), and so is every process it started.
TEST_F(InstallerRunTest, HungInstallerIsStoppedAtItsLimit) {
  test::write_file(jar, test::fixture_installer_jar({.hang = true}));
  const auto limit = std::chrono::seconds(2);
  auto result = run_loader_installer(kJava, jar, game.path(), {.limit = limit, .cancel = nullptr});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), installer_time_limit_text(limit));
  EXPECT_EQ(result.error(),
            "Инсталлер загрузчика не закончил работу за 2 с и остановлен — попробуйте ещё раз; если повторится, "
            "проверьте подключение к интернету и не мешает ли антивирус");
  EXPECT_NE(installer_time_limit_text(kInstallerTimeLimit).find(" за 5 мин и остановлен "), std::string::npos);
}

TEST_F(InstallerRunTest, CancelStopsTheInstallerAndWhatItStarted) {
  test::write_file(jar, test::fixture_installer_jar({.hang = true}));
  std::atomic<bool> cancel{false};
  auto run = std::async(std::launch::async, [&] {
    return run_loader_installer(kJava, jar, game.path(), {.limit = std::chrono::minutes(10), .cancel = &cancel});
  });
  const fs::path pid_file = game / "installer-helper.pid";
  while (!fs::exists(pid_file)) {
    ASSERT_EQ(run.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout) << "the installer ended";
  }
  test::ProcessWatch helper(std::stoi(test::read_file(pid_file)));
  cancel = true;
  const auto result = run.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Запуск отменён");
  EXPECT_TRUE(helper.wait_ended(std::chrono::seconds(30)));
}

TEST_F(InstallerRunTest, JavaThatCannotStart) {
  test::write_file(jar, "x");
  auto result = run_loader_installer(tmp / "no-java", jar, game.path());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Инсталлер загрузчика: запуск Java: ")) << result.error();
}

#ifdef _WIN32
// The installer's command line names the jar and the game folder as they are,
// also where the names leave the system's code page (a Cyrillic user name).
// The tests' stand-in for Java prints the arguments it was given.
TEST(InstallerRun, PassesNonAsciiPathsWhole) {
  TempDir tmp;
  const fs::path game = tmp / utf8_path("Пользователь ✦/игра");
  const fs::path jar = tmp / utf8_path("сборка ✦-installer.jar");
  fs::create_directories(game);
  auto result = run_loader_installer(ZELVIK_TEST_CHILD, jar, game);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->exit_code, 0);
  EXPECT_EQ(result->out, "-Djava.net.useSystemProxies=true\n-jar\n" + path_utf8(jar) + "\n--installClient\n" +
                             path_utf8(game) + "\n");
}
#endif

}  // namespace
}  // namespace zelvik
