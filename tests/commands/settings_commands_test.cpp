/*
 * Calls the settings, system and game-state commands by name with raw JSON arguments, and checks
 * the exact text of each answer and, for settings, of the file. Commands gives most tests a home
 * of their own and a dispatcher on which the commands are registered with a chosen memory size and
 * update notice. What set_settings writes to the file is what get_settings answers later. The
 * cancel flag and the list of running games belong to the process and not to the dispatcher, so
 * tests put the flag back and end the games they start.
 */
#include "commands/settings_commands.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/settings/settings.hpp"
#include "support/answers/command_answer.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/other_launchers_game.hpp"
#include "support/game/running_game.hpp"
#include "support/process/spawned_process.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::IsolatedHome;
using test::read_file;
using test::write_file;

// The seams keep a pointer to notices, so it is declared before the dispatcher and destroyed after
// it. The home comes first because the commands read and write inside it.
struct Commands {
  IsolatedHome home;
  UpdateNoticeSlot notices;
  Dispatcher dispatcher = test::inline_dispatcher();

  Commands() {
    auto seams = SettingsCommandSeams::real();
    seams.notices = &notices;
    // 17179869184 bytes are exactly 16384 MiB, and the extra 1048575 are one byte short of
    // another. An answer of 16384 therefore shows that the size is rounded down.
    seams.total_memory_bytes = [] { return uint64_t{17179869184} + 1048575; };
    register_settings_commands(dispatcher, seams);
  }
  fs::path settings_file() const { return data_dir() / utf8_path(kSettingsFile); }
};

TEST(SetSettings, StoresTheWholeRecordOrNothing) {
  // Every flag away from its default, so a reset to defaults shows.
  const Settings stored{1234, false, true, false, true, true, true};
  // This text is in the file before each row. A refused row must leave it as it is, and an
  // accepted one must replace it entirely: {"ramMb":4096} yields sendReports true, the default,
  // although the stored value is false.
  const std::string before = settings_file_text(stored);
  const std::string refused = "invalid args `settings` for command `set_settings`: ";
  struct Case {
    const char* settings;
    std::optional<std::string> file;  // the file afterwards; nullopt: unchanged
    std::string error;
  };
  // The record may come as an object or as an array in field order, so [2048,false] sets ramMb and
  // sendReports and leaves five defaults, while an eighth element is refused. Unknown keys are
  // ignored even when repeated, but a known key given twice is an error. ramMb ends at 2^32 - 1:
  // 4294967295 is stored and 4294967296 is refused.
  const Case cases[] = {
      {R"({"ramMb":4096})",
       "{\n  \"ramMb\": 4096,\n  \"sendReports\": true,\n  \"streamerMode\": false,\n  \"hideOnLaunch\": true,\n"
       "  \"adminSkipUpdates\": false,\n  \"adminSkipMods\": false,\n  \"adminNoAutojoin\": false\n}",
       ""},
      {"{}", settings_file_text({}), ""},
      {"[]", settings_file_text({}), ""},
      {"[2048,false]", settings_file_text({2048, false}), ""},
      {"[5,false,true,false,true,true,true]", settings_file_text({5, false, true, false, true, true, true}), ""},
      {R"({"ramMb":4294967295,"theme":"dark","theme":"light"})", settings_file_text({4294967295u}), ""},
      {"[1,true,true,true,true,true,true,true]", std::nullopt,
       "invalid length 8, expected fewer elements in array"},
      {R"({"hideOnLaunch":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"streamerMode":"true"})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
      {R"({"ramMb":-1})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"ramMb":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u32"},
      {R"({"ramMb":4294967296})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"(["4096"])", std::nullopt, "invalid type: string \"4096\", expected u32"},
      {R"({"ramMb":1,"ramMb":2})", std::nullopt, "duplicate field `ramMb`"},
      {R"({"sendReports":false,"ramMb":1,"sendReports":true})", std::nullopt, "duplicate field `sendReports`"},
      {"null", std::nullopt, "invalid type: null, expected struct Settings"},
      {"7", std::nullopt, "invalid type: integer `7`, expected struct Settings"},
  };
  for (const auto& c : cases) {
    // Each row gets its own home, so a file written by one row cannot make the next one pass.
    Commands commands;
    write_file(commands.settings_file(), before);
    // The arguments are put together as text, because a parsed JSON object could not hold the same
    // key twice. The doubled braces are how fmt writes a single one.
    auto answer = call_command(commands.dispatcher, "set_settings", fmt::format(R"({{"settings":{}}})", c.settings));
    // The answer must come exactly once, whether it is a value or an error.
    ASSERT_EQ(answer.count, 1) << c.settings;
    if (c.file) {
      EXPECT_EQ(answer.value, "null") << c.settings << " " << answer.error.value_or("");
      EXPECT_EQ(read_file(commands.settings_file()), *c.file) << c.settings;
    } else {
      EXPECT_EQ(answer.error, refused + c.error) << c.settings;
      EXPECT_EQ(read_file(commands.settings_file()), before) << c.settings;
    }
  }
}

TEST(SetSettings, ArgumentItselfNamedTwiceOrMissingIsRefused) {
  Commands commands;
  EXPECT_EQ(call_command(commands.dispatcher, "set_settings", R"({"settings":{},"settings":{}})").error,
            "invalid args `settings` for command `set_settings`: duplicate field `settings`");
  EXPECT_EQ(call_command(commands.dispatcher, "set_settings", R"({"x":1})").error,
            "invalid args `settings` for command `set_settings`: command set_settings missing required key "
            "settings");
  // Neither refusal created the file; this home had none to begin with.
  EXPECT_FALSE(fs::exists(commands.settings_file()));
}

TEST(SetSettings, GetSettingsAnswersTheStoredRecordCompactly) {
  Commands commands;
  // With no file yet, the answer is the defaults, and reading them needs no earlier save.
  EXPECT_EQ(call_command(commands.dispatcher, "get_settings").value,
            R"({"ramMb":0,"sendReports":true,"streamerMode":false,"hideOnLaunch":true,)"
            R"("adminSkipUpdates":false,"adminSkipMods":false,"adminNoAutojoin":false})");
  // The keys come in another order and four are missing. The next answer lists all seven in the
  // record's own order, the missing ones with their defaults.
  ASSERT_EQ(call_command(commands.dispatcher, "set_settings",
                         R"({"settings":{"adminNoAutojoin":true,"ramMb":3072,"sendReports":false}})")
                .value,
            "null");
  EXPECT_EQ(call_command(commands.dispatcher, "get_settings").value,
            R"({"ramMb":3072,"sendReports":false,"streamerMode":false,"hideOnLaunch":true,)"
            R"("adminSkipUpdates":false,"adminSkipMods":false,"adminNoAutojoin":true})");
}

TEST(SetSettings, AFailedSaveAnswersTheSystemTextAndKeepsTheFile) {
  Commands commands;
  // A folder in the file's place: the rename onto it fails.
  fs::create_directories(commands.settings_file() / "inside");
  // The arguments are valid, so the error comes from the file system and reaches the page as the
  // system words it.
  auto answer = call_command(commands.dispatcher, "set_settings", R"({"settings":{"ramMb":1}})");
#ifdef _WIN32
  // Windows refuses a file over a folder as access denied, in its own words.
  EXPECT_EQ(answer.error, system_error_text(std::error_code(5, std::system_category())));
#else
  EXPECT_EQ(answer.error, "Is a directory (os error 21)");
#endif
  EXPECT_TRUE(fs::is_directory(commands.settings_file() / "inside"));
  // The new text is first written to a temporary file, which must be gone when the rename fails.
  for (const auto& entry : fs::directory_iterator(data_dir())) {
    EXPECT_FALSE(entry.path().extension() == ".tmp") << "left behind: " << entry.path();
  }
}

TEST(SystemCommands, MemoryVersionNoticeAndCancel) {
  Commands commands;
  EXPECT_EQ(call_command(commands.dispatcher, "total_ram_mb").value, "16384");
  EXPECT_EQ(call_command(commands.dispatcher, "app_version").value, "\"1.0.6\"");

  EXPECT_EQ(call_command(commands.dispatcher, "update_notice").value, "null") << "no update: null from the start";
  // The notice holds the version before the update and the one after it, and the page is told the
  // second. Reading it empties the slot, so the next call answers null.
  commands.notices.store({"1.0.5", "1.0.6"});
  EXPECT_EQ(call_command(commands.dispatcher, "update_notice").value, "\"1.0.6\"");
  EXPECT_EQ(call_command(commands.dispatcher, "update_notice").value, "null") << "only the first call";

  // The flag is shared by the whole process. It is lowered first so that the command alone can
  // have raised it, and again at the end so that no later test finds a launch cancelled.
  launch_cancel_flag = false;
  EXPECT_EQ(call_command(commands.dispatcher, "cancel_launch").value, "null");
  EXPECT_TRUE(launch_cancel_flag.load());
  launch_cancel_flag = false;
}

TEST(SystemCommands, TotalMemoryOfThisMachineIsWholeMebibytes) {
  Dispatcher dispatcher = test::inline_dispatcher();
  // Without seams the command asks the real system. The size differs between machines, so the test
  // requires just a number above zero.
  register_settings_commands(dispatcher);
  auto answer = call_command(dispatcher, "total_ram_mb");
  ASSERT_TRUE(answer.value.has_value());
  EXPECT_GT(std::stoull(*answer.value), 0u);
}

TEST(GameStateCommands, ListAndStopARealGame) {
  Commands commands;
  EXPECT_EQ(call_command(commands.dispatcher, "running_games").value, "[]");
  EXPECT_EQ(call_command(commands.dispatcher, "stop_game").error, "Запущенной игры нет");
  {
    // The inner scope ends the game object before the last check, which expects an empty list
    // again.
    test::RunningGame game;
    EXPECT_EQ(call_command(commands.dispatcher, "running_games").value, R"(["zelvik-rp"])");
    EXPECT_EQ(call_command(commands.dispatcher, "stop_game").value, "null");
#ifdef _WIN32
    EXPECT_EQ(game.wait(), 1) << "the game was ended as taskkill /F ends one";
#else
    // A process killed by signal 9 is reported as 128 + 9, which is 137.
    EXPECT_EQ(game.wait(), 128 + 9) << "the game was killed";
#endif
    // stop_game leaves a mark for this process id, and taking it is how the end of a game is told
    // apart from a crash.
    EXPECT_TRUE(take_stop_mark(game.pid())) << "its end is a stop, not a crash";
  }
  EXPECT_EQ(call_command(commands.dispatcher, "running_games").value, "[]");
}

// A launcher started while games of an earlier one still run counts them,
// after its own, until they end; it cannot stop them.
TEST(GameStateCommands, TheGamesOfAnEarlierLauncherAreListedWhileTheyRun) {
  Commands commands;
  test::OtherLaunchersGame earlier(game_dir(), "creative");
  {
    test::RunningGame own;
    // The launcher's own game comes first, although the other one was started earlier.
    EXPECT_EQ(call_command(commands.dispatcher, "running_games").value, R"(["zelvik-rp","creative"])");
  }
  EXPECT_EQ(call_command(commands.dispatcher, "running_games").value, R"(["creative"])");
  // A game is still listed here, yet stop_game answers that none is running: listing covers both
  // launchers' games, stopping covers just its own.
  EXPECT_EQ(call_command(commands.dispatcher, "stop_game").error, "Запущенной игры нет");
  earlier.kill();
  // The list follows the process itself, so the entry disappears once the game is dead.
  EXPECT_EQ(call_command(commands.dispatcher, "running_games").value, "[]");
}

}  // namespace
}  // namespace zelvik
