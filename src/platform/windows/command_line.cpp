#include "platform/windows/command_line.hpp"

#include "platform/windows/wide_text.hpp"

namespace zelvik::platform::windows {

std::wstring quote_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote escape it: each of them doubled, then one for the quote.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // A program's path cannot hold a quote, so plain quotes keep its spaces.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const auto& argument : arguments) {
    line += L' ';
    line += quote_argument(widen(argument));
  }
  return line;
}

}  // namespace zelvik::platform::windows
