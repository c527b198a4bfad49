#include "engine/core/settings/game_folder_move.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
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

}  // namespace

const GameMoveSeams& real_game_move_seams() {
  static const GameMoveSeams real{real_rename, real_copy_file};
  return real;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  return parts_of(a) == parts_of(b);
}

std::error_code copy_tree(const std::filesystem::path& from, const std::filesystem::path& to,
                          const GameMoveSeams& seams) {
  std::error_code ec;
  std::filesystem::directory_iterator it(from, ec);
  if (ec) return ec;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    auto status = entry.symlink_status(ec);
    if (ec) return ec;
    if (std::filesystem::is_symlink(status)) continue;
    const auto target = to / entry.path().filename();
    if (std::filesystem::is_directory(status)) {
      ec = platform::create_folders(target);
      if (ec) return ec;
      if ((ec = copy_tree(entry.path(), target, seams))) return ec;
    } else if ((ec = copy_one_file(entry.path(), target, seams))) {
      return ec;
    }
  }
  return ec;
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
      ec = platform::create_folders(to);
      if (!ec) ec = copy_tree(from, to, seams);
      if (!ec) {
        move.moved.push_back({name, true});
        continue;
      }
      std::error_code ignored;
      std::filesystem::remove_all(to, ignored);  // the partial copy; the original is intact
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
      std::error_code ignored;
      std::filesystem::remove_all(moved_to, ignored);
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
    std::error_code ignored;
    std::filesystem::remove_all(move.old_dir / utf8_path(moved.name), ignored);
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
