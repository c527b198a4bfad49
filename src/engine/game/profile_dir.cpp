/*
 * Maps a profile id to its folder under "profiles" in the game folder. The id is decoded character
 * by character with ICU, and only accepted characters are copied, byte for byte, into the folder
 * name.
 */
#include "engine/game/profile_dir.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>

#include "engine/core/fsctx.hpp"

namespace zelvik {

namespace {

bool keeps_in_folder_name(UChar32 c) {
  if (c == '-' || c == '_') return true;
  // Decimal digits do not have the Alphabetic property, so numbers are accepted by category below.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string profile_folder_name(std::string_view id) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(id.data());
  const auto length = static_cast<int32_t>(id.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c;
    // U8_NEXT moves `i` past the character and makes `c` negative for malformed bytes, which are
    // thus dropped.
    U8_NEXT(s, i, length, c);
    if (c >= 0 && keeps_in_folder_name(c)) {
      out.append(id.data() + start, static_cast<size_t>(i - start));
    }
  }
  return out.empty() ? std::string("default") : out;
}

}  // namespace

std::filesystem::path profile_dir(std::string_view profile_id) {
  return game_dir() / "profiles" / profile_folder_name(profile_id);
}

}  // namespace zelvik
