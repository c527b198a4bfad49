#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zelvik::platform::windows {

// One argument quoted so that the C runtime's parsing of a command line
// (CommandLineToArgvW) gives it back exactly: quotes around it when it has
// white space or a quote or is empty, quotes escaped, and the backslashes
// before a quote or the closing quote doubled.
std::wstring quote_argument(std::wstring_view argument);

// The command line CreateProcessW takes: the program in quotes, then each
// argument (UTF-8) quoted as above.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments);

}  // namespace zelvik::platform::windows
