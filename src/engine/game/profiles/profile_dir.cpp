/*
 * Maps a profile id to its folder by filtering the id's characters; nothing here touches the disk.
 */
#include "engine/game/profiles/profile_dir.hpp"

#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "base/utf8_path.hpp"
#include "engine/core/fs/folders.hpp"

namespace zelvik {

namespace {

bool keeps_in_folder_name(int32_t c) { return c == '-' || c == '_' || is_letter_or_number(c); }

std::string profile_folder_name(std::string_view id) {
  std::string out;
  for_each_utf8_char(id, [&](int32_t c, std::string_view spelling) {
    // A negative `c` is dropped before the letter test. "../a b" becomes "ab", and "..." leaves
    // nothing, so it becomes "default".
    if (c >= 0 && keeps_in_folder_name(c)) out += spelling;
  });
  return out.empty() ? std::string("default") : out;
}

}  // namespace

std::filesystem::path profile_dir(std::string_view profile_id) {
  return game_dir() / "profiles" / utf8_path(profile_folder_name(profile_id));
}

}  // namespace zelvik
