#include "commands/game_folder_command.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "engine/core/runtime/blocking_call.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/core/settings/game_folder.hpp"
#include "base/utf8_path.hpp"

namespace zelvik {

namespace {

using Json = nlohmann::ordered_json;
using Chosen = std::optional<std::filesystem::path>;

constexpr std::string_view kNoPickerText = "Окно выбора папки недоступно.";

// The game folder's claim, or the refusal: a running game, or a launch, a
// file check, a removal or another move at work in the folder (here or in
// another launcher) keeps the game where it is.
Result<GameFolderClaim> claim_for_move() {
  auto claim = GameFolderClaim::take_current();
  if (!claim) return fail(claim.error());
  if (!*claim) return fail(std::string(kCloseGameBeforeMoveText));
  // After the claim: a launch that started its game just before it let go is
  // seen here.
  if (!list_running_games().empty() || game_runs_in((*claim)->folder()))
    return fail(std::string(kCloseGameBeforeMoveText));
  return std::move(**claim);
}

Result<Json> choose_game_folder(const GameFolderCommandSeams& seams) {
  // The picker is not even shown while the folder is in use.
  if (auto free = claim_for_move(); !free) return fail(free.error());
  auto chosen = seams.pick_folder(kGameFolderPickerTitle);
  if (!chosen) return fail(chosen.error());
  if (!*chosen) return nullptr;
  // Again now that the picker is closed: a game or a file check may have
  // begun while it was open. The claim is held until the move has ended.
  auto claim = claim_for_move();
  if (!claim) return fail(claim.error());
  remember_picked_folder(**chosen);
  // The folder's own bytes, not a text made from them: a name that is not
  // UTF-8 is still the folder just picked. The page's copy of the answer
  // shows such bytes as U+FFFD.
  const std::string folder_text = path_utf8(**chosen);
  auto changed = call_on_blocking_pool([&] { return seams.change_folder(folder_text); });
  if (!changed) return fail(changed.error());
  if (!*changed) return fail(changed->error());
  return **changed;
}

}  // namespace

Result<Chosen> pick_folder_with_installed_picker(std::string_view title) {
  auto picker = folder_picker.get();
  if (!picker || !*picker) return fail(std::string(kNoPickerText));
  auto promise = std::make_shared<std::promise<Chosen>>();
  auto answer = promise->get_future();
  // The answer holds the only reference: a picker that drops it unanswered
  // breaks the promise, which reads as closed.
  (*picker)(std::string(title),
            [promise = std::move(promise)](Chosen chosen) { promise->set_value(std::move(chosen)); });
  // A picker still open when the launcher exits never answers; the wait ends
  // then too, so the exit does not wait for this worker.
  while (answer.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
    if (quitting_flag.load()) return Chosen{};
  }
  try {
    return answer.get();
  } catch (const std::future_error&) {
    // The picker went away without an answer.
    return Chosen{};
  }
}

GameFolderCommandSeams GameFolderCommandSeams::real() {
  return {pick_folder_with_installed_picker,
          [](std::string_view folder_text) { return set_game_folder(folder_text, /*move=*/true); }};
}

void register_game_folder_command(Dispatcher& dispatcher, const GameFolderCommandSeams& seams) {
  dispatcher.set_body("choose_game_folder", [seams](const CommandArgs&, EventSink&) -> Result<Json> {
    return choose_game_folder(seams);
  });
}

}  // namespace zelvik
