#pragma once
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zelvik {

// Text for Java's command line or its argument file, in the bytes Java reads
// it in (on Windows the ANSI code page). A character that code page cannot
// carry would reach the game as another character, or as "?", and a path
// holding it would lead nowhere: the launch is refused instead, naming the
// character, with "Не удалось подготовить запуск сборки: {}".
Result<std::string> java_readable_text(std::string_view text);

}  // namespace zelvik
