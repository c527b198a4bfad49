// Linux; Windows: java_stand_in_windows.cpp.
#include "support/game/java_stand_in.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "support/files/temp_dir.hpp"
#include "support/game/test_jre.hpp"

namespace zelvik::test {

size_t java_runs(const std::filesystem::path& counter) {
  const std::string text = read_file(counter);
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

#ifndef _WIN32
namespace {

// `text` as one word of the shell, whatever it holds.
std::string shell_word(std::string_view text) {
  std::string out = "'";
  // Nothing is special inside single quotes but the quote itself, which closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void write_java_stand_in(const std::filesystem::path& java, const JavaStandIn& does) {
  // With exec the sleep takes over the shell's process id, so ending the started process ends the
  // sleep and leaves no child behind.
  const auto end = [](bool runs_on) { return runs_on ? "exec sleep 1000" : "exit 0"; };
  std::string body = "#!/bin/sh\n";
  if (!does.counter.empty()) body += fmt::format("echo run >> {}\n", shell_word(does.counter.string()));
  // This branch always exits or becomes the sleep, so the lines after it run only for a game's
  // start. The counter line stands before it and so counts both kinds.
  body += fmt::format("if [ \"$1\" = -version ]; then\n  printf '%s' {} >&2\n  {}\nfi\n",
                      shell_word(does.version), end(does.answer_hangs));
  if (!does.game_prints.empty()) body += fmt::format("printf '%s\\n' {}\n", shell_word(does.game_prints));
  body += fmt::format("{}\n", end(does.game_runs_on));
  // Removing first makes the script a new file; a link at this path is replaced instead of its
  // target being written through.
  std::filesystem::remove(java);
  write_script(java, body);
}
#endif

}  // namespace zelvik::test
