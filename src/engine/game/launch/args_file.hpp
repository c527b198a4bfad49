#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

inline constexpr const char* kArgsFileName = "zelvik-args.txt";

// One line of the argument file that Java 9 and later read: the argument (in
// the bytes Java reads, so its own code page's) in double quotes, written so
// that Java, which reads the file byte by byte, reads it back unchanged (a double quote
// and a backslash after a backslash, line feed, carriage return, tab and form
// feed as \n, \r, \t and \f; a NUL, which no argument can hold, left out),
// then LF.
std::string quote_args_file_arg(std::string_view argument);

// What writing the argument file does to the disk besides the write itself.
struct ArgsFileSeams {
  // Removes a file left at the file's name; a missing one is no failure.
  std::function<std::error_code(const std::filesystem::path&)> remove;
  static ArgsFileSeams real();
};

// Writes `zelvik-args.txt` into the folder, one quoted argument per line in
// the bytes Java reads (java_readable_text: on Windows the ANSI code page, and
// a character outside it refuses the file), replacing a file of that name. The
// file is created new (never through a link, never over a file that turned up
// meanwhile) and readable by its owner only; a file that could not be written
// whole is removed.
// "Не удалось подготовить запуск сборки: {}" with the system's text on failure.
Result<std::filesystem::path> write_args_file(const std::filesystem::path& folder,
                                              const std::vector<std::string>& arguments,
                                              const ArgsFileSeams& seams = ArgsFileSeams::real());

}  // namespace zelvik
