/*
 * Switches the game to another folder, in an order that keeps the old one in use until the last
 * step. set_game_folder() spends the remembered pick, runs the refusals, proves the folder
 * writable, brings the parts over when asked, and then writes the record. Originals are removed
 * after the record is written; if that write fails, the move is undone instead. The file-system
 * type and the steps of the move come through GameFolderSeams.
 */
#include "engine/core/settings/game_folder.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "engine/core/fs/folders.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "platform/file_system.hpp"
#include "platform/filesystem_type.hpp"
#include "platform/known_folders.hpp"
#include "base/utf8_path.hpp"

namespace zelvik {

namespace {

// Accepts the folder only when it is the one just picked; acceptance uses the
// pick up, so the same text sent twice is refused the second time.
bool take_picked_folder(const std::filesystem::path& folder) {
  return picked_game_folder.update([&](std::optional<std::filesystem::path>& picked) {
    // A mismatch leaves the pick in place, so a wrong text does not use it up.
    if (!picked || !same_folder(*picked, folder)) return false;
    picked.reset();
    return true;
  });
}

bool is_network_text(std::string_view text) {
  return text.size() >= 2 && (text.starts_with("\\\\") || text.starts_with("//"));
}

bool is_inside_key(const std::string& key, const std::string& folder_key) {
  // The added "/" keeps neighbours out: for "/usr", the key "/usr/lib" is inside and "/usrlocal"
  // is not.
  return key == folder_key || key.starts_with(folder_key + "/");
}

// Every refusal of the folder itself, in the order the checks run.
Status check_new_folder(const std::filesystem::path& folder, std::string_view text,
                        const GameFolderSeams& seams) {
  static constexpr std::string_view kNetwork =
      "Сетевую папку выбрать нельзя — выбери папку на этом компьютере";
  // Judged from the text alone, so a share is refused before the system is asked about it.
  if (is_network_text(text)) return fail(std::string(kNetwork));
  if (!folder.is_absolute()) return fail("Нужен полный путь к папке");
  // Without a known type the folder goes on to the later checks; only a type on the network list
  // refuses it here.
  if (auto type = seams.filesystem_type(folder); type && is_network_filesystem_type(*type)) {
    return fail(std::string(kNetwork));
  }
  // A path that is all root, such as "/" or "C:\", has no relative part.
  if (!folder.has_relative_path()) {
    return fail("Корень диска выбрать нельзя — создай в нём отдельную папку");
  }
  const auto key = path_key(folder);
  // Only the home folder itself is refused; a folder inside it passes this check.
  if (auto home = platform::user_profile_dir(); home && key == path_key(*home)) {
    return fail("Домашнюю папку целиком выбрать нельзя — создай в ней отдельную папку");
  }
  if (key == path_key(data_dir())) return fail("Эта папка занята самим лаунчером — выбери другую");
  if (is_system_folder(folder)) return fail("Системную папку выбрать нельзя — выбери свою");
  return {};
}

// A folder at least two levels below /run/media: inside a drive's mount
// folder /run/media/<user>/<drive>.
bool is_on_removable_media(const std::string& key) {
  const std::string media = path_key(utf8_path(kRemovableMediaFolder)) + "/";
  if (!key.starts_with(media)) return false;
  // The search starts just after "/run/media/". For "/run/media/u/disk" it finds the slash after
  // "u" with a name behind it: true. "/run/media/u" has no such slash, and in "/run/media//disk"
  // the user part is empty: both false.
  const auto user_end = key.find('/', media.size());
  return user_end != std::string::npos && user_end > media.size() && user_end + 1 < key.size();
}

}  // namespace

bool is_system_folder(const std::filesystem::path& folder) {
  // Normalised first, so that "/opt/../usr" is compared as "/usr".
  const auto key = path_key(folder.lexically_normal());
  for (const auto& system : platform::system_folders()) {
    const auto system_key = path_key(system.lexically_normal());
    // An empty key must be skipped: is_inside_key() would then look for a bare "/" at the start,
    // which each absolute Linux path has.
    if (!system_key.empty() && is_inside_key(key, system_key)) return true;
  }
  for (const auto& parent : platform::shared_parent_folders()) {
    if (key == path_key(parent.lexically_normal())) return true;
  }
  // No Windows path lies below /run: its keys begin with a drive.
  return is_inside_key(key, path_key(utf8_path(kRuntimeFolder))) && !is_on_removable_media(key);
}

void remember_picked_folder(const std::filesystem::path& folder) { picked_game_folder.set(folder); }

const GameFolderSeams& real_game_folder_seams() {
  static const GameFolderSeams real{real_game_move_seams(), platform::filesystem_type};
  return real;
}

bool is_network_filesystem_type(std::string_view type) {
  static constexpr std::string_view kNetworkTypes[] = {
      "nfs",         "nfs4",      "cifs",           "smb3",
      "smbfs",       "davfs",     "fuse.sshfs",     "fuse.gvfsd-fuse",
      "fuse.rclone", "fuse.s3fs", "fuse.curlftpfs", "fuse.davfs2",
      "fuse.afpfs"};
  // Whole names are compared, so "nfs" does not cover "nfs4", and a plain "fuse" is not taken for
  // a network type.
  for (auto network : kNetworkTypes) {
    if (type == network) return true;
  }
  return false;
}

Result<std::string> set_game_folder(std::string_view folder_text, bool move) {
  return set_game_folder(folder_text, move, real_game_folder_seams());
}

Result<std::string> set_game_folder(std::string_view folder_text, bool move, const GameFolderSeams& seams) {
  const auto data = data_dir();
  std::error_code ec = platform::create_folders(data);
  if (ec) return fail(system_error_text(ec));

  const auto old_dir = game_dir();
  const auto text = trim_unicode(folder_text);
  const std::filesystem::path folder = utf8_path(text);

  // From here the pick is spent, even if a later check or step fails: another try needs a new pick
  // in the folder window.
  if (!take_picked_folder(folder)) {
    return fail("Папку игры можно сменить только через окно выбора папки");
  }
  if (auto refused = check_new_folder(folder, text, seams); !refused) return fail(refused.error());

  ec = platform::create_folders(folder);
  if (ec) return fail(fmt::format("Папка недоступна: {}", system_error_text(ec)));
  const auto probe = folder / ".zelvik-write-test";
  // Creating the folder proves nothing when it existed already, so a real file is written to test
  // the rights.
  if ((ec = write_whole_file(probe, "ok"))) {
    return fail(fmt::format("Нет прав на запись: {}", system_error_text(ec)));
  }
  (void)platform::remove_file(probe);

  // With `move` off the list of moved parts stays empty: the files stay in the old folder, and
  // finish_game_move() below has nothing to remove.
  GameMove moved{old_dir, folder, {}};
  if (move) {
    auto done = move_game_contents(old_dir, folder, seams.move);
    if (!done) return fail(done.error());
    moved = std::move(*done);
  }

  // The folder's own bytes: a name that is not UTF-8 must lead back to it.
  const auto recorded = path_utf8(folder);
  if (auto written = write_file_atomic(data / utf8_path(kGameRootFile), recorded); !written) {
    // No part was brought, either because `move` is off or because the move found none to bring,
    // so there is nothing to undo and the plain cause is enough.
    if (moved.moved.empty()) return fail(written.error());
    // The old folder stays in use, so the files must be back in it.
    return fail(abandoned_move_text(written.error(), moved, undo_game_move(moved, seams.move)));
  }
  finish_game_move(moved);
  return recorded;
}

}  // namespace zelvik
