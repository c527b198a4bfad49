/*
 * Reads the wording of a failed download to decide what follows and what the player is told, and
 * clears cached vendor answers. The judging functions look for fixed marks in the message, so
 * rewording a failure elsewhere can change their verdict. They keep no state between calls.
 */
#include "engine/game/java/java_download_rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/game/java/managed_java.hpp"
#include "platform/file_system.hpp"

namespace zelvik {

namespace {

bool is_white(std::string_view text) { return trim_unicode(text).empty(); }

// The words of the text between runs of Unicode white space.
std::vector<std::string_view> words_of(std::string_view text) {
  // `start` is the byte offset of the open word, npos between words, and `at` is the end of the
  // last character seen. In "ab  c" the first space closes bytes 0 to 2, the second finds no open
  // word, and "c" opens at 4 and is closed after the loop.
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  size_t at = 0;
  for_each_utf8_char(text, [&](int32_t, std::string_view spelling) {
    const size_t offset = static_cast<size_t>(spelling.data() - text.data());
    if (is_white(spelling)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, offset - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = offset;
    }
    at = offset + spelling.size();
  });
  if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
  return words;
}

// Unicode white space at the end only.
std::string_view trim_end(std::string_view text) {
  // The trimmed view points into `text`, so its offset plus its size is where the kept part ends;
  // leading white space stays.
  const std::string_view trimmed = trim_unicode(text);
  if (trimmed.empty()) return trimmed;
  return text.substr(0, static_cast<size_t>(trimmed.data() - text.data()) + trimmed.size());
}

}  // namespace

void drop_catalogue_caches(uint32_t major, std::string_view os, std::string_view arch) {
  const auto root = managed_java_root();
  for (const char* vendor : {"adoptium", "azul"}) {
    (void)platform::remove_file(root / utf8_path(fmt::format("{}-{}-{}-{}.json", vendor, major, os, arch)));
  }
}

bool should_try_next_source(std::string_view failure) {
  constexpr std::array<std::string_view, 4> kStale{"404", "410", "контрольная сумма", "размер"};
  return std::any_of(kStale.begin(), kStale.end(),
                     [&](std::string_view mark) { return failure.find(mark) != failure.npos; });
}

bool is_disk_full_error(std::string_view failure) {
  constexpr std::array<std::string_view, 4> kFull{"os error 112", "os error 28", "no space left",
                                                  "недостаточно места"};
  // Lower-casing covers Cyrillic too, so the marks must themselves be written in lower case.
  const std::string lower = unicode_lower(failure);
  return std::any_of(kFull.begin(), kFull.end(),
                     [&](std::string_view mark) { return lower.find(mark) != lower.npos; });
}

std::string short_failure_reason(std::string_view failure) {
  std::string kept;
  for (const auto word : words_of(failure)) {
    if (word.find("://") != std::string_view::npos) continue;
    if (!kept.empty()) kept += ' ';
    kept += word;
  }
  std::string_view text = kept;
  // Dropping an address can leave its preposition hanging: "сбой от <address> — таймаут" becomes
  // "сбой от — таймаут", is cut here to "сбой от", and the loop below leaves "сбой".
  if (const size_t dash = text.find(" — "); dash != std::string_view::npos) text = text.substr(0, dash);
  text = trim_unicode(text);
  for (const std::string_view ending : {" от", ":", "—", " -"}) {
    while (text.ends_with(ending)) {
      text.remove_suffix(ending.size());
      text = trim_end(text);
    }
  }
  std::string reason(text);
  // The cut at the dash may lose a closing parenthesis: "сбой (сеть — таймаут)" has become "сбой
  // (сеть" and gets its ")" back.
  if (std::count(reason.begin(), reason.end(), '(') > std::count(reason.begin(), reason.end(), ')')) {
    reason += ')';
  }
  // Counted in characters, since a Cyrillic letter takes two bytes and a byte cut could split one.
  if (count_utf8_chars(reason) > 70) reason = std::string(first_utf8_chars(reason, 70)) + "…";
  if (reason.empty()) return "нет ответа";
  return reason;
}

}  // namespace zelvik
