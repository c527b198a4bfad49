#include "engine/core/settings/game_folder_move.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

std::error_code real_copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
  return ec;
}

std::vector<std::filesystem::path> parts_of(const std::filesystem::path& p) {
  std::vector<std::filesystem::path> parts;
  for (const auto& part : p) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

std::error_code copy_one_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              const GameMoveSeams& seams) {
  (void)platform::create_folders(to.parent_path());
  std::error_code ignored;
  auto temp = to;
  temp += ".zelvik-copy";
  std::filesystem::remove(temp, ignored);
  std::error_code ec = seams.copy_file(from, temp);
  if (!ec) ec = seams.rename(temp, to);
  if (ec) std::filesystem::remove(temp, ignored);
  return ec;
}

// Copies a part under "<name>.zelvik-copy" and gives it its own name only
// once the copy is whole: a copy cut short (the launcher ended, the machine
// went down) never has the part's name, so a later move does not take it for
// a part already moved, and starts it afresh.
std::error_code copy_whole_part(const std::filesystem::path& from, const std::filesystem::path& to,
                                const GameMoveSeams& seams) {
  auto staged = to;
  staged += ".zelvik-copy";
  platform::remove_tree(staged);  // what a cut copy left
  std::error_code ec;
  ec = platform::create_folders(staged);
  if (!ec) ec = copy_tree(from, staged, seams);
  if (!ec) ec = seams.rename(staged, to);
  if (ec) platform::remove_tree(staged);  // the original is intact
  return ec;
}

}  // namespace

const GameMoveSeams& real_game_move_seams() {
  static const GameMoveSeams real{real_rename, real_copy_file, [] { return quitting_flag.load(); }};
  return real;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return parts_of(a) == parts_of(b);
}

std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                          const GameMoveSeams& seams) {
  // The listing shows a link (a junction too) as a link: it is left behind,
  // never copied through.
  const auto entries = platform::list_folder(from);
  if (!entries) return entries.error();
  for (const auto& entry : *entries) {
    // The launcher is ending: the move is given up and rolled back, rather
    // than cut half-way when the process ends.
    if (seams.stopping && seams.stopping()) return std::make_error_code(std::errc::operation_canceled);
    const auto source = from / entry.name;
    const auto target = to / entry.name;
    std::error_code ec;
    if (entry.kind == platform::EntryKind::Folder) {
      ec = platform::create_folders(target);
      if (ec) return ec;
      if ((ec = copy_tree(source, target, seams))) return ec;
    } else if (entry.kind == platform::EntryKind::File) {
      if ((ec = copy_one_file(source, target, seams))) return ec;
    }
  }
  return {};
}

Result<GameMove> move_game_contents(const std::filesystem::path& old_dir,
                                    const std::filesystem::path& new_dir, const GameMoveSeams& seams) {
  GameMove move{old_dir, new_dir, {}};
  std::error_code ec;
  if (same_folder(old_dir, new_dir) || !std::filesystem::exists(old_dir, ec)) return move;

  for (const char* name : kMovedGameFolders) {
    const auto from = old_dir / utf8_path(name);
    const auto to = new_dir / utf8_path(name);
    if (!std::filesystem::exists(from, ec) || std::filesystem::exists(to, ec)) continue;
    ec = seams.rename(from, to);
    if (!ec) {
      move.moved.push_back({name, false});
      continue;
    }
    // A folder cannot be renamed onto another file system; anything else
    // is a real failure, and copying would not cure it.
    if (ec == std::errc::cross_device_link) {
      ec = copy_whole_part(from, to, seams);
      if (!ec) {
        move.moved.push_back({name, true});
        continue;
      }
    }
    const auto cause = fmt::format("{}: {}", name, system_error_text(ec));
    return fail(abandoned_move_text(cause, move, undo_game_move(move, seams)));
  }
  return move;
}

Status undo_game_move(const GameMove& move, const GameMoveSeams& seams) {
  std::optional<std::string> first_failure;
  for (auto it = move.moved.rbegin(); it != move.moved.rend(); ++it) {
    const auto moved_to = move.new_dir / utf8_path(it->name);
    if (it->copied) {
      // The original never left the old folder; the copy is only surplus.
      platform::remove_tree(moved_to);
    } else if (auto ec = seams.rename(moved_to, move.old_dir / utf8_path(it->name)); ec && !first_failure) {
      first_failure = fmt::format("{}: {}", it->name, system_error_text(ec));
    }
  }
  if (first_failure) return fail(*first_failure);
  return {};
}

void finish_game_move(const GameMove& move) {
  for (const auto& moved : move.moved) {
    if (!moved.copied) continue;
    // A link left behind by the copy is removed as a link.
    platform::remove_tree(move.old_dir / utf8_path(moved.name));
  }
}

std::string abandoned_move_text(std::string_view cause, const GameMove& move, const Status& undone) {
  const auto old_text = path_text(move.old_dir);
  const auto new_text = path_text(move.new_dir);
  if (undone) {
    return fmt::format("{}. Перенос отменён: файлы игры остались в {}, папка {} не выбрана", cause, old_text,
                       new_text);
  }
  return fmt::format("{}. Перенос прерван, и вернуть файлы в {} не удалось ({}): часть папок осталась в {}",
                     cause, old_text, undone.error(), new_text);
}

}  // namespace zelvik
