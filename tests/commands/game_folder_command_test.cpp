/*
 * Runs the choose_game_folder command through a dispatcher with the folder dialog replaced by a
 * seam, then tries the waiting picker on its own. Each test of the command starts from an isolated
 * home whose game folder holds one profile file, so where that file lies shows whether a move
 * happened. The command refuses a busy folder before the picker and again after it, and only then
 * changes the folder. The last test works on the process-wide folder_picker and quitting_flag, so
 * it has to put both back.
 */
#include "commands/game_folder_command.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/settings/game_folder.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "support/answers/command_answer.hpp"
#include "support/files/temp_dir.hpp"
#include "support/game/other_launchers_game.hpp"
#include "support/game/running_game.hpp"

namespace zelvik {
namespace {

namespace fs = std::filesystem;
using test::call_command;
using test::IsolatedHome;
using test::read_file;
using test::write_file;
using Chosen = std::optional<fs::path>;

// choose_game_folder with a picker that answers what the test says and
// records that it was shown.
struct Command {
  // Declared first, so the home exists before the constructor writes into game_dir() and outlives
  // the dispatcher.
  IsolatedHome home;
  Chosen answer;
  std::vector<std::string> shown;  // the titles
  Dispatcher dispatcher = test::inline_dispatcher();

  Command() {
    auto seams = GameFolderCommandSeams::real();
    // The lambda captures this, so a Command must stay where it was built. It reads answer only
    // when called, which lets a test set or change the answer after registration.
    seams.pick_folder = [this](std::string_view title) -> Result<Chosen> {
      shown.emplace_back(title);
      return answer;
    };
    register_game_folder_command(dispatcher, seams);
    write_file(game_dir() / "profiles" / "zelvik-rp" / "options.txt", "fov:90");
  }
};

TEST(ChooseGameFolder, RefusesWhileAGameRunsWithoutShowingThePicker) {
  Command command;
  // The picker has a real folder ready, so an unchanged game_dir() comes from the refusal and not
  // from an empty choice.
  command.answer = command.home.home() / "Games";
  test::RunningGame game;
  EXPECT_EQ(call_command(command.dispatcher, "choose_game_folder").error, "Закройте игру перед сменой папки.");
  EXPECT_TRUE(command.shown.empty());
  EXPECT_EQ(game_dir(), data_dir() / "minecraft");
}

TEST(ChooseGameFolder, RefusesWhileALaunchHoldsTheFolderWithoutShowingThePicker) {
  Command command;
  command.answer = command.home.home() / "Games";
  auto launch = GameFolderClaim::take(game_dir());
  ASSERT_TRUE(launch && *launch);
  EXPECT_EQ(call_command(command.dispatcher, "choose_game_folder").error, "Закройте игру перед сменой папки.");
  EXPECT_TRUE(command.shown.empty());
}

// The picker stays open as long as the player likes: whatever began in the
// game folder meanwhile keeps its files where they are.
TEST(ChooseGameFolder, ChecksTheFolderAgainOnceThePickerCloses) {
  struct Case {
    const char* what;
    // A shared_ptr<void> keeps the deleter of the type it was made with, so unrelated guards fit
    // one slot and each is still destroyed properly.
    std::function<std::shared_ptr<void>()> begin;
  };
  for (const auto& c : std::vector<Case>{
           {"a game started", [] { return std::make_shared<test::RunningGame>(); }},
           {"a game started by another launcher",
            [] { return std::make_shared<test::OtherLaunchersGame>(game_dir()); }},
           {"a launch or a file check began",
            [] { return std::make_shared<GameFolderClaim>(std::move(**GameFolderClaim::take(game_dir()))); }},
       }) {
    Command command;
    const fs::path chosen = command.home.home() / "Games";
    // Lives outside the picker because the game or claim must still be held when the command
    // checks again after the picker returns.
    std::shared_ptr<void> meanwhile;
    auto seams = GameFolderCommandSeams::real();
    seams.pick_folder = [&](std::string_view) -> Result<Chosen> {
      meanwhile = c.begin();
      return chosen;
    };
    // This registration has to win over the one from the constructor, whose picker would answer
    // with no choice.
    register_game_folder_command(command.dispatcher, seams);
    EXPECT_EQ(call_command(command.dispatcher, "choose_game_folder").error, "Закройте игру перед сменой папки.")
        << c.what;
    EXPECT_EQ(game_dir(), data_dir() / "minecraft") << c.what;
    EXPECT_EQ(read_file(game_dir() / "profiles" / "zelvik-rp" / "options.txt"), "fov:90") << c.what;
    EXPECT_FALSE(fs::exists(chosen / "profiles")) << c.what;
    meanwhile.reset();
  }
}

TEST(ChooseGameFolder, ClosingThePickerChangesNothing) {
  Command command;
  const fs::path earlier = command.home.home() / "earlier pick";
  // With an earlier pick in place, a value left alone can be told from one that closing the picker
  // wiped.
  remember_picked_folder(earlier);
  EXPECT_EQ(call_command(command.dispatcher, "choose_game_folder").value, "null");
  EXPECT_EQ(command.shown, std::vector<std::string>{"Папка для игры"});
  EXPECT_EQ(game_dir(), data_dir() / "minecraft");
  EXPECT_EQ(picked_game_folder.get(), earlier);
  // The pick is not part of Command, so it would stay behind for later tests.
  picked_game_folder.clear();
}

TEST(ChooseGameFolder, MovesTheGameToTheChosenFolder) {
  // A Linux folder name need not be UTF-8: the bytes go through as they are.
  for (const char* name : {"Игры/Зельвик", "game \xff\xfe folder"}) {
    Command command;
    const fs::path chosen = command.home.home() / utf8_path(name);
    command.answer = chosen;
    auto answer = call_command(command.dispatcher, "choose_game_folder");
    ASSERT_TRUE(answer.value.has_value()) << name << ": " << answer.error.value_or("");
    // json's dump() throws on a string that is not valid UTF-8, so the expected answer goes
    // through path_text and not the raw name.
    EXPECT_EQ(*answer.value, nlohmann::json(path_text(chosen)).dump());
    EXPECT_EQ(game_dir(), chosen);
    EXPECT_EQ(read_file(chosen / "profiles" / "zelvik-rp" / "options.txt"), "fov:90");
    // The old place must have lost the profiles, which tells a move from a copy.
    EXPECT_FALSE(fs::exists(data_dir() / "minecraft" / "profiles"));
  }
}

TEST(ChooseGameFolder, ARefusalOfTheFolderChangePassesUnchanged) {
  Command command;
#ifdef _WIN32
  command.answer = fs::path(L"C:\\Windows\\System32");
#else
  command.answer = fs::path("/usr/share/games");
#endif
  EXPECT_EQ(call_command(command.dispatcher, "choose_game_folder").error,
            "Системную папку выбрать нельзя — выбери свою");
  command.answer = command.home.home();
  EXPECT_EQ(call_command(command.dispatcher, "choose_game_folder").error,
            "Домашнюю папку целиком выбрать нельзя — создай в ней отдельную папку");
  EXPECT_EQ(game_dir(), data_dir() / "minecraft");
}

TEST(InstalledPicker, IsAwaitedUntilItAnswers) {
  // With no picker installed the call fails at once instead of waiting, so no earlier test may
  // leave one behind.
  EXPECT_EQ(pick_folder_with_installed_picker("Папка для игры"), Result<Chosen>(fail("Окно выбора папки недоступно.")));

  // The shell's picker answers later, from its own thread.
  std::jthread shell;
  std::string title;
  // The callback returns before any answer exists, so the caller has to block until the thread
  // calls answer.
  folder_picker.set([&](std::string shown, FolderAnswerFn answer) {
    title = std::move(shown);
    shell = std::jthread([answer = std::move(answer)] { answer(fs::path("/srv/x")); });
  });
  EXPECT_EQ(pick_folder_with_installed_picker("Папка для игры"), Result<Chosen>(fs::path("/srv/x")));
  EXPECT_EQ(title, "Папка для игры");

  // A picker that goes away without answering is a closed one.
  folder_picker.set([](std::string, FolderAnswerFn) {});
  EXPECT_EQ(pick_folder_with_installed_picker("t"), Result<Chosen>(Chosen{}));

  // One still open when the launcher exits does not hold the exit up.
  FolderAnswerFn pending;
  folder_picker.set([&](std::string, FolderAnswerFn answer) {
    // Keeping the answer alive rules out the dropped-answer ending above, so only quitting_flag
    // can end this wait.
    pending = std::move(answer);
    quitting_flag = true;
  });
  EXPECT_EQ(pick_folder_with_installed_picker("t"), Result<Chosen>(Chosen{}));
  quitting_flag = false;
  // The waiting call has already returned, so the answer must not depend on anything from its
  // stack.
  pending(fs::path("/late"));  // a late answer goes nowhere
  // The installed lambda refers to locals of this test and must not outlast them.
  folder_picker.clear();
}

}  // namespace
}  // namespace zelvik
