#include "engine/game/launch/args_file.hpp"

namespace zelvik {

std::string quote_args_file_arg(std::string_view argument) {
  std::string line = "\"";
  for (size_t i = 0; i < argument.size(); ++i) {
    const auto c = static_cast<unsigned char>(argument[i]);
    if (c < 0x20 || c == 0x7F) continue;
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < argument.size()) {
      const auto next = static_cast<unsigned char>(argument[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        ++i;
        continue;
      }
    }
    if (c == '"') {
      line += "\\\"";
    } else if (c == '\\') {
      line += '/';
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  line += "\"\n";
  return line;
}

}  // namespace zelvik
