#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace zelvik {

// The value of the first attribute `name="…"` in the text (the name may end a
// longer name); empty when it is missing, unclosed or empty. Nothing is unescaped.
std::string xml_attribute(std::string_view text, std::string_view name);

// The lines of the text (LF, a CR before it dropped, a final empty piece not a
// line), the first with `prefix` in front.
std::vector<std::string> prefixed_lines(std::string_view text, std::string_view prefix);

// Turns the game's output lines into readable lines: plain lines pass
// unchanged; events of the game's XML log layout become one line
// "[thread/LEVEL]: message" (continuation lines of the message follow as they are).
class Log4jCondenser {
 public:
  // One output line without its line break; answers the lines to write.
  std::vector<std::string> feed(std::string_view text);

 private:
  std::vector<std::string> message_lines();

  std::string prefix_;
  std::string message_;
  bool inside_message_ = false;
};

}  // namespace zelvik
