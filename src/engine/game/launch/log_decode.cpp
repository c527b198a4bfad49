/*
 * Decodes log bytes by testing for valid UTF-8 first, so byte-order marks are consulted only for
 * bytes that failed it and windows-1251 takes the rest.
 */
#include "engine/game/launch/log_decode.hpp"

#include "base/text.hpp"

namespace zelvik {

std::string decode_log_bytes(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  if (bytes.starts_with("\xEF\xBB\xBF")) return lossy_utf8(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_charset(bytes.substr(2), "UTF-16LE");
  if (bytes.starts_with("\xFE\xFF")) return decode_charset(bytes.substr(2), "UTF-16BE");
  return decode_charset(bytes, "windows-1251");
}

}  // namespace zelvik
