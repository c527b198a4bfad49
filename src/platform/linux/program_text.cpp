#include "platform/program_text.hpp"

namespace zelvik::platform {

// Programs here read their arguments as the bytes they are, in the UTF-8 of
// the desktop's locale.
std::optional<std::string> program_text(std::string_view utf8) { return std::string(utf8); }

unsigned program_text_code_page() { return 65001; }

}  // namespace zelvik::platform
