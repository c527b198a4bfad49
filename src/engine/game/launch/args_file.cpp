#include "engine/game/launch/args_file.hpp"

#include <fmt/format.h>

#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

std::string quote_args_file_arg(std::string_view argument) {
  std::string line = "\"";
  for (size_t i = 0; i < argument.size(); ++i) {
    const auto c = static_cast<unsigned char>(argument[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < argument.size()) {
      const auto next = static_cast<unsigned char>(argument[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    if (c == '"') {
      line += "\\\"";
    } else if (c == '\\') {
      line += '/';
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  line += "\"\n";
  return line;
}

size_t command_line_weight(const std::vector<std::string>& arguments) {
  size_t total = 0;
  for (const auto& argument : arguments) total += argument.size() + 3;
  return total;
}

Result<std::filesystem::path> write_args_file(const std::filesystem::path& folder,
                                              const std::vector<std::string>& arguments) {
  const auto path = folder / kArgsFileName;
  std::string text;
  for (const auto& argument : arguments) text += quote_args_file_arg(argument);
  platform::remove_file(path);
  // Created new (never through a link or over a file someone else put there)
  // and for the player's eyes only.
  if (auto error = write_whole_file(path, text, {.permissions = 0600, .create_new = true})) {
    if (error != std::errc::file_exists) platform::remove_file(path);
    return fail(fmt::format("Не удалось подготовить запуск сборки: {}", system_error_text(error)));
  }
  return path;
}

}  // namespace zelvik
