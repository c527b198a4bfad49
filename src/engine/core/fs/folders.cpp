#include "engine/core/fs/folders.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"
#include "platform/known_folders.hpp"

namespace zelvik {

std::filesystem::path data_dir() {
  auto base = platform::roaming_app_data_dir().value_or(std::filesystem::path("."));
  return base / utf8_path(kAppIdentifier);
}

std::filesystem::path game_dir() {
  const auto data = data_dir();
  // Read without streams: a folder in the file's place makes a stream throw.
  // The content is the folder's path as bytes: a Linux folder name need not
  // be UTF-8, and the folder change records such a name unchanged.
  if (auto content = read_whole_file(data / utf8_path(kGameRootFile)); content && *content) {
    auto trimmed = trim_unicode(**content);
    if (!trimmed.empty()) return utf8_path(trimmed);
  }
  return data / "minecraft";
}

Result<std::filesystem::path> ensure_game_dir() {
  auto dir = game_dir();
  std::error_code ec = platform::create_folders(dir);
  if (ec) return fail(game_dir_unavailable_text(dir, ec));
  return dir;
}

std::string game_dir_unavailable_text(const std::filesystem::path& dir, const std::error_code& error) {
  return fmt::format("Папка игры недоступна: {} ({}). Проверь диск или выбери другую папку в настройках.",
                     path_text(dir), system_error_text(error));
}

std::string path_key(const std::filesystem::path& path) {
  std::string text = path_text(path);
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  while (!text.empty() && text.back() == '/') text.pop_back();
  return unicode_lower(text);
}

}  // namespace zelvik
