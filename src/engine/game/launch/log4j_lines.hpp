#pragma once
#include <cstddef>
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

// A message whose "]]>" never comes (cut off by the line limit, a game that
// died mid-event, a malformed line) is handed on once it holds this many
// lines or bytes, so it cannot swallow the rest of the output.
inline constexpr size_t kOpenMessageLineLimit = 1000;
inline constexpr size_t kOpenMessageByteLimit = 1024 * 1024;

// Turns the game's output lines into readable lines: plain lines pass
// unchanged; events of the game's XML log layout become one line
// "[thread/LEVEL]: message" (continuation lines of the message follow as they are).
// A message left open is handed on as it stands when it passes its bounds,
// when an event starts or ends, and at the end of the stream (finish).
class Log4jCondenser {
 public:
  // One output line without its line break; answers the lines to write.
  std::vector<std::string> feed(std::string_view text);
  // At the end of the stream: the lines of a message still open.
  std::vector<std::string> finish();

 private:
  std::vector<std::string> condense(std::string_view text);
  std::vector<std::string> message_lines();
  void open_message(std::string_view first_line);

  std::string prefix_;
  std::string message_;
  size_t message_line_count_ = 0;
  bool inside_message_ = false;
};

}  // namespace zelvik
