/*
 * Turns system errors and paths into the text a player reads. io_error_text joins the pieces: the
 * system's message with its number, the path with the home folder cut to "~", and a hint when
 * is_busy_error recognises the code. Paths become UTF-8 before they are shortened, so display_path
 * searches plain text and not path elements.
 */
#include "engine/core/fs/io_error.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <vector>

#include "base/text.hpp"
#include "platform/known_folders.hpp"
#include "base/utf8_path.hpp"
#include "platform/system_error_message.hpp"

namespace zelvik {

std::string system_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", platform::system_error_message(error), error.value());
}

bool is_busy_error(const std::error_code& error) {
#ifdef _WIN32
  // Windows' own codes: access denied, sharing and lock violations, a folder not empty.
  if (error.category() == std::system_category()) {
    const int value = error.value();
    return value == 5 || value == 32 || value == 33 || value == 145;
  }
#endif
  // The same number means something else in another category, so only errno-style codes reach the
  // switch.
  if (error.category() != std::generic_category() && error.category() != std::system_category()) {
    return false;
  }
  switch (error.value()) {
    case EACCES:
    case EPERM:
    case EBUSY:
    case ETXTBSY:
    case ENOTEMPTY:
      return true;
    default:
      return false;
  }
}

namespace {
// `from` must not be empty, or the search would stay at one position for ever; display_path passes
// at least two characters. Text just put in is not searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t pos; (pos = text.find(from, start)) != std::string_view::npos; start = pos + from.size()) {
    out.append(text.substr(start, pos - start));
    out.append(to);
  }
  out.append(text.substr(start));
  return out;
}

std::string with_char_replaced(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}
}  // namespace

std::string display_path(std::string_view path) {
  auto home_dir = platform::user_profile_dir();
  if (!home_dir) return std::string(path);
  std::string home = path_text(*home_dir);
  while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.pop_back();
  // An empty or one-character home (a root-like folder) would mangle every path.
  size_t characters = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a two-byte
  // letter counts once.
  for (unsigned char c : home) characters += (c & 0xC0) != 0x80;
  if (characters <= 1) return std::string(path);

  std::vector<std::string> variants{home};
  for (std::string v : {with_char_replaced(home, '\\', '/'), with_char_replaced(home, '/', '\\')}) {
    if (v != variants.back()) variants.push_back(std::move(v));
  }
  std::string out(path);
  for (const auto& v : variants) out = replace_all(out, v, "~");
  return out;
}

std::string io_error_text(std::string_view action, const std::filesystem::path& path,
                          const std::error_code& error) {
  return fmt::format("{}: {} — {}{}", action, system_error_text(error), display_path(path_text(path)),
                     is_busy_error(error) ? kBusyHint : "");
}

std::string path_text(const std::filesystem::path& path) { return lossy_path_utf8(path); }

}  // namespace zelvik
