#include "engine/game/profiles/profile_dir.hpp"

#include <unicode/uchar.h>

#include <cstdint>
#include <string>

#include "base/text.hpp"
#include "engine/core/fs/folders.hpp"

namespace zelvik {

namespace {

bool keeps_in_folder_name(UChar32 c) {
  if (c == '-' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string profile_folder_name(std::string_view id) {
  std::string out;
  for_each_utf8_char(id, [&](int32_t c, std::string_view spelling) {
    if (c >= 0 && keeps_in_folder_name(c)) out += spelling;
  });
  return out.empty() ? std::string("default") : out;
}

}  // namespace

std::filesystem::path profile_dir(std::string_view profile_id) {
  return game_dir() / "profiles" / profile_folder_name(profile_id);
}

}  // namespace zelvik
