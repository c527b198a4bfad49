#include "engine/core/settings/game_folder_move.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/set_aside.hpp"
#include "engine/core/runtime/process_state.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

namespace fs = std::filesystem;

// The mark of a part of the new folder that made room for the old folder's.
constexpr std::string_view kEarlierPartMark = ".zelvik-earlier";

bool present(const fs::path& path) { return platform::entry_status(path, false).has_value(); }

bool is_link(const fs::path& path) {
  const auto status = platform::entry_status(path, false);
  return status && status->kind == platform::EntryKind::Link;
}

std::error_code second_name(const fs::path& from, const fs::path& to, const GameMoveSeams& seams) {
  return seams.link_file ? seams.link_file(from, to) : std::make_error_code(std::errc::not_supported);
}

std::vector<fs::path> parts_of(const fs::path& p) {
  std::vector<fs::path> parts;
  for (const auto& part : p) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

fs::path staged_name(const fs::path& path) {
  auto staged = path;
  staged += ".zelvik-copy";
  return staged;
}

std::error_code copy_one_file(const fs::path& from, const fs::path& to, const GameMoveSeams& seams) {
  (void)platform::create_folders(to.parent_path());
  const auto temp = staged_name(to);
  (void)platform::remove_file(temp);
  std::error_code ec = second_name(from, temp, seams);
  if (ec) {
    (void)platform::remove_file(temp);
    ec = seams.copy_file(from, temp, seams.stopping);
  }
  if (!ec) ec = seams.rename(temp, to);
  if (ec) (void)platform::remove_file(temp);
  return ec;
}

// Builds the part whole under "<name>.zelvik-copy": a copy cut short (the
// launcher ended, the machine went down) never has the part's name, so a
// later move does not take it for a part already moved, and starts it
// afresh. A part that is itself a link is given a second name as a link
// where the system can, else it goes over by a rename of the link.
std::error_code stage_part(const fs::path& from, const fs::path& staged, const GameMoveSeams& seams) {
  platform::remove_tree(staged);  // what a cut copy left
  if (is_link(from)) return second_name(from, staged, seams);
  std::error_code ec = platform::create_folders(staged);
  if (!ec) ec = copy_tree(from, staged, seams);
  if (ec) platform::remove_tree(staged);  // the original is intact
  return ec;
}

// Brings one part into the new folder; what was done is in `move`.
std::error_code bring_part(const std::string& name, GameMove& move, const GameMoveSeams& seams) {
  const auto from = move.old_dir / utf8_path(name);
  const auto to = move.new_dir / utf8_path(name);
  GameMove::Moved moved{name};
  if (present(to)) {
    const auto same = same_tree(from, to, seams.stopping);
    if (!same) return same.error();
    if (*same) return {};  // exactly the old one: kept, the old one stays
  }
  const auto staged = staged_name(to);
  if (auto ec = stage_part(from, staged, seams)) {
    // A link that cannot be given a second name (a junction) moves itself:
    // it holds nothing of the player's, only leads to it.
    if (!is_link(from) || present(to)) return ec;
    if ((ec = seams.rename(from, to))) return ec;
    move.moved.push_back({name, {}, true});
    return {};
  }
  if (present(to)) {
    auto aside = set_aside(to, kEarlierPartMark, seams.rename);
    if (!aside) {
      platform::remove_tree(staged);
      return aside.error();
    }
    moved.set_aside = std::move(*aside);
  }
  move.moved.push_back(std::move(moved));
  return seams.rename(staged, to);
}

}  // namespace

const GameMoveSeams& real_game_move_seams() {
  static const GameMoveSeams real{real_rename, copy_file_in_pieces, [] { return quitting_flag.load(); },
                                  platform::make_hard_link};
  return real;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return parts_of(a) == parts_of(b);
}

std::error_code copy_tree(const fs::path& from, const fs::path& to, const GameMoveSeams& seams) {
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

Result<GameMove> move_game_contents(const fs::path& old_dir, const fs::path& new_dir,
                                    const GameMoveSeams& seams) {
  GameMove move{old_dir, new_dir, {}};
  if (same_folder(old_dir, new_dir) || !present(old_dir)) return move;

  for (const char* name : kMovedGameFolders) {
    if (!present(old_dir / utf8_path(name))) continue;
    if (const auto ec = bring_part(name, move, seams)) {
      (void)platform::remove_tree(staged_name(new_dir / utf8_path(name)));
      const auto cause = fmt::format("{}: {}", name, system_error_text(ec));
      return fail(abandoned_move_text(cause, move, undo_game_move(move, seams)));
    }
  }
  return move;
}

Status undo_game_move(const GameMove& move, const GameMoveSeams& seams) {
  std::optional<std::string> first_failure;
  for (auto it = move.moved.rbegin(); it != move.moved.rend(); ++it) {
    const auto moved_to = move.new_dir / utf8_path(it->name);
    std::error_code ec;
    if (it->renamed) {
      ec = seams.rename(moved_to, move.old_dir / utf8_path(it->name));
    } else {
      // The original never left the old folder; what the move made is only surplus.
      platform::remove_tree(moved_to);
      if (!it->set_aside.empty()) ec = seams.rename(it->set_aside, moved_to);
    }
    if (ec && !first_failure) {
      first_failure = it->renamed ? fmt::format("{}: {}", it->name, system_error_text(ec))
                                  : fmt::format("{} осталась под именем {}: {}", it->name,
                                                path_text(it->set_aside.filename()), system_error_text(ec));
    }
  }
  if (first_failure) return fail(*first_failure);
  return {};
}

void finish_game_move(const GameMove& move) {
  for (const auto& moved : move.moved) {
    if (moved.renamed) continue;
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
