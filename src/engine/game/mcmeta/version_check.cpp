/*
 * Refuses version texts that do not fit a narrow ASCII alphabet and shape. Both public checks
 * apply the same rule and differ only in the word their error message uses. A refused text is
 * quoted back to the player, shortened by whole characters.
 */
#include "engine/game/mcmeta/version_check.hpp"

#include <fmt/format.h>

#include <string>

#include "base/text.hpp"

namespace zelvik {

namespace {

bool is_version_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.' || c == '_';
}

bool is_acceptable(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  if (version.front() == '-' || version.front() == '.') return false;
  if (version.find("..") != std::string_view::npos) return false;
  // Bytes are taken as unsigned, so those of non-ASCII letters lie above every accepted range and
  // are refused.
  for (unsigned char c : version) {
    if (!is_version_char(c)) return false;
  }
  return true;
}

// The first `count` characters (code points) of the text, for quoting it back.
std::string first_chars(std::string_view text, size_t count) {
  const std::string valid = lossy_utf8(text);
  size_t end = 0;
  // Each round takes a lead byte and then its continuation bytes (10xxxxxx), so a character is
  // never split: three characters of "1.я" are four bytes.
  for (size_t taken = 0; end < valid.size() && taken < count; ++taken) {
    ++end;
    while (end < valid.size() && (static_cast<unsigned char>(valid[end]) & 0xC0) == 0x80) ++end;
  }
  return valid.substr(0, end);
}

// `what` is a Russian noun in the genitive, to fit the sentence below.
Status check_version(std::string_view version, std::string_view what) {
  if (is_acceptable(version)) return {};
  return fail(fmt::format("Некорректная версия {} «{}»", what, first_chars(version, 64)));
}

}  // namespace

Status check_game_version(std::string_view version) { return check_version(version, "игры"); }

Status check_loader_version(std::string_view version) { return check_version(version, "загрузчика"); }

}  // namespace zelvik
