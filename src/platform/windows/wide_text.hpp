#pragma once
#include <string>
#include <string_view>
#include <system_error>

namespace zelvik::platform::windows {

// UTF-8 to the UTF-16 that every wide Windows call takes.
std::wstring widen(std::string_view utf8);

// UTF-16 from Windows to UTF-8; a lone surrogate becomes U+FFFD.
std::string narrow(std::wstring_view wide);

// The calling thread's last Windows error as an error code of the system category.
std::error_code last_error();

// A path as Windows takes it: wide, with a \\?\ prefix once it is absolute and
// longer than the classic 260-character limit.
std::wstring long_path(const std::wstring& path);

}  // namespace zelvik::platform::windows
