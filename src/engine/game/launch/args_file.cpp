#include "engine/game/launch/args_file.hpp"

#include <fmt/format.h>

#include "base/utf8_path.hpp"
#include "engine/core/fs/io_error.hpp"
#include "engine/core/fs/whole_file.hpp"
#include "engine/game/launch/java_text.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

std::string quote_args_file_arg(std::string_view argument) {
  std::string line = "\"";
  for (const char c : argument) {
    switch (c) {
      case '\0':
        break;
      case '"':
        line += "\\\"";
        break;
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      case '\t':
        line += "\\t";
        break;
      case '\f':
        line += "\\f";
        break;
      default:
        line += c;
    }
  }
  line += "\"\n";
  return line;
}

ArgsFileSeams ArgsFileSeams::real() { return {.remove = platform::remove_file}; }

Result<std::filesystem::path> write_args_file(const std::filesystem::path& folder,
                                              const std::vector<std::string>& arguments,
                                              const ArgsFileSeams& seams) {
  const auto path = folder / utf8_path(kArgsFileName);
  // Each argument is put in Java's code page first and quoted after: Java's
  // reader goes byte by byte, and in a double-byte code page (932, 936, 949,
  // 950) the second byte of a character can be 0x5C, the backslash, which it
  // must read as a byte of that character, not as an escape.
  std::string bytes;
  for (const auto& argument : arguments) {
    auto encoded = java_readable_text(argument);
    if (!encoded) return fail(encoded.error());
    bytes += quote_args_file_arg(*encoded);
  }
  (void)seams.remove(path);
  // Created new (never through a link or over a file someone else put there)
  // and for the player's eyes only.
  if (auto error = write_whole_file(path, bytes, {.permissions = 0600, .create_new = true})) {
    if (error != std::errc::file_exists) platform::remove_file(path);
    return fail(fmt::format("Не удалось подготовить запуск сборки: {}", system_error_text(error)));
  }
  return path;
}

}  // namespace zelvik
