#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace zelvik {

inline constexpr const char* kArgsFileName = "zelvik-args.txt";
// A command line whose arguments, each counted as its UTF-8 length plus 3,
// sum to more than this goes through the argument file.
inline constexpr size_t kArgsFileThreshold = 30'000;

// One line of the argument file that Java reads when the command line is too
// long: the argument in double quotes, inner quotes escaped, backslashes turned
// into slashes, control characters left out, then LF.
std::string quote_args_file_arg(std::string_view argument);

// The sum over the arguments of their byte length plus 3.
size_t command_line_weight(const std::vector<std::string>& arguments);

// Writes `zelvik-args.txt` into the folder, one quoted argument per line in
// UTF-8, replacing a file of that name. The file is created new and readable
// by its owner only; a file that could not be written whole is removed.
// "Не удалось подготовить запуск сборки: {}" with the system's text on failure.
Result<std::filesystem::path> write_args_file(const std::filesystem::path& folder,
                                              const std::vector<std::string>& arguments);

}  // namespace zelvik
