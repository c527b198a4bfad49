#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelvik::platform {

// UTF-8 text as the programs this one starts read it in their command line
// and in files of arguments: on Windows in the ANSI code page (Java, like most
// programs, takes its command line through the narrow calls and reads its
// argument files in that code page), elsewhere unchanged. Nothing when a
// character has no place in that code page: it would arrive as another one.
std::optional<std::string> program_text(std::string_view utf8);

// The ANSI code page's number on Windows; 65001 (UTF-8) elsewhere.
unsigned program_text_code_page();

}  // namespace zelvik::platform
