/*
 * Converts launch text into the bytes Java reads and, when that fails, searches for the character
 * to name in the error.
 */
#include "engine/game/launch/java_text.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "platform/program_text.hpp"

namespace zelvik {

Result<std::string> java_readable_text(std::string_view text) {
  if (auto bytes = platform::program_text(text)) return std::move(*bytes);
  std::string lost;
  // The text as a whole has failed, so each character is tried alone; the first one refused is
  // kept and later ones are skipped.
  for_each_utf8_char(text, [&](int32_t, std::string_view spelling) {
    if (lost.empty() && !platform::program_text(spelling)) lost = lossy_utf8(spelling);
  });
  return fail(
      fmt::format("Не удалось подготовить запуск сборки: Java не прочтёт знак «{}» — его нет в кодировке "
                  "Windows (кодовая страница {}). Убери его из названий папок и параметров запуска",
                  lost, platform::program_text_code_page()));
}

}  // namespace zelvik
