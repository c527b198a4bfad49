#include "engine/game/java/java_start_error.hpp"

#include <fmt/format.h>

#include <cerrno>

#include "engine/core/fs/io_error.hpp"

namespace zelvik {

std::string java_start_error_text(const std::error_code& error, const std::filesystem::path& java) {
  std::string_view hint;
  if (error.category() == std::generic_category() || error.category() == std::system_category()) {
    if (error.value() == EACCES || error.value() == EPERM) {
      hint = ". Java не дал запустить антивирус — добавь папку лаунчера в его исключения и запусти ещё раз";
    } else if (error.value() == ETXTBSY || error.value() == EBUSY) {
      hint = ". Файл Java занят другой программой (чаще всего антивирусом) — подожди минуту и запусти ещё раз";
    }
  }
  return fmt::format("Запуск Java: {} — {}{}", system_error_text(error), display_path(path_text(java)), hint);
}

}  // namespace zelvik
