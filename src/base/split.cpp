/*
 * Cuts text into views without copying, so the pieces stay valid only as long as the text's
 * buffer.
 */
#include "base/split.hpp"

namespace zelvik {

std::vector<std::string_view> split_at_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find_first_of(separators, start);
    if (end == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, end - start));
    // May equal the text's size; the next round then adds a last empty piece.
    start = end + 1;
  }
}

}  // namespace zelvik
