#include "commands/folder_commands.hpp"

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/game_folder_claim.hpp"
#include "engine/core/runtime/game_holds.hpp"
#include "engine/core/runtime/running_games.hpp"
#include "engine/game/profiles/profile_dir.hpp"
#include "engine/online/site/http_url.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

using Json = nlohmann::ordered_json;

// Creates the folder when missing and shows it in the file manager.
Result<Json> open_folder(const std::filesystem::path& folder, const DesktopSeams& desktop) {
  std::error_code ec = platform::create_folders(folder);
  if (ec) return fail(system_error_text(ec));
  (void)std::filesystem::status(folder, ec);
  if (ec) return fail(system_error_text(ec));
  if (auto opened = open_path(folder, desktop); !opened) return fail(opened.error());
  return nullptr;
}

// A C0 or C1 control character, or DEL: browsers drop tabs and line breaks
// inside an address, so "ht\ttps:" would pass the check as one address and
// reach the opener as another.
bool has_control_character(std::string_view text) {
  bool control = false;
  for_each_utf8_char(text, [&](int32_t c, std::string_view) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) control = true;
  });
  return control;
}

Result<Json> delete_server_files(const FolderCommandSeams& seams) {
  // Nothing is removed from under a launch, a file check or a move, here or
  // in another launcher. Claimed first: games start only under the claim, so
  // none can begin between the look below and the removal.
  const auto claim = GameFolderClaim::take_current();
  if (!claim) return fail(claim.error());
  if (!*claim) return fail(std::string(kCloseGameBeforeDeleteText));
  if (!list_running_games().empty() || game_runs_in((*claim)->folder()))
    return fail(std::string(kCloseGameBeforeDeleteText));
  const auto profile = profile_dir(kServerProfileId);
  int removed = 0;
  for (auto name : kServerContent) {
    const auto path = profile / utf8_path(name);
    if (!platform::entry_status(path, /*follow_link=*/false)) continue;
    if (auto error = seams.remove_tree(path)) return fail(io_error_text("Удаление файлов", path, error));
    ++removed;
  }
  return removed;
}

Result<Json> open_link(std::string_view text, const DesktopSeams& desktop) {
  if (has_control_character(text) || !is_http_url(text)) return fail(std::string(kLinkRefusedText));
  // The browser gets the address in the form the check approved.
  auto link = parse_link(text);
  if (!link) return fail(std::string(kLinkRefusedText));
  if (auto opened = open_external_link(link->url, desktop); !opened) return fail(opened.error());
  return nullptr;
}

}  // namespace

FolderCommandSeams FolderCommandSeams::real() { return {system_desktop_seams, platform::remove_tree}; }

void register_folder_commands(Dispatcher& dispatcher, const FolderCommandSeams& seams) {
  dispatcher.set_body("game_folder_path",
                      [](const CommandArgs&, EventSink&) -> Result<Json> { return path_text(game_dir()); });
  dispatcher.set_body("open_game_folder", [seams](const CommandArgs&, EventSink&) -> Result<Json> {
    return open_folder(profile_dir(kServerProfileId), seams.desktop());
  });
  dispatcher.set_body("open_logs", [seams](const CommandArgs& args, EventSink&) -> Result<Json> {
    const bool launcher = args.at(0).get<bool>();
    return open_folder(launcher ? data_dir() / "logs" : profile_dir(kServerProfileId) / "logs", seams.desktop());
  });
  dispatcher.set_body("delete_server_files", [seams](const CommandArgs&, EventSink&) -> Result<Json> {
    return delete_server_files(seams);
  });
  dispatcher.set_body("open_link", [seams](const CommandArgs& args, EventSink&) -> Result<Json> {
    return open_link(args.at(0).get<std::string>(), seams.desktop());
  });
}

}  // namespace zelvik
