/*
 * Runs text through ICU's UTF-16 strings and returns it as UTF-8, and classifies single characters
 * by ICU's property tables.
 */
#include "platform/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace zelvik::platform {

std::string lower_case(std::string_view utf8) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result independent of the user's language: under Turkish rules "I"
  // would become a dotless "ı".
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string fold_case(char32_t c) {
  icu::UnicodeString character(static_cast<UChar32>(c));
  character.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  character.toUTF8String(out);
  return out;
}

bool is_letter_or_number(char32_t c) {
  const auto code = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(code);
  // Digits and signs such as "²" are not Alphabetic, so their number category decides.
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::optional<std::string> decode_charset(std::string_view bytes, std::string_view charset) {
  const std::string name(charset);
  UErrorCode status = U_ZERO_ERROR;
  // Opened only to learn whether ICU knows the name, since the UnicodeString constructor below
  // returns no error code.
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status) || converter == nullptr) return std::nullopt;
  ucnv_close(converter);
  const icu::UnicodeString decoded(bytes.data(), static_cast<int32_t>(bytes.size()), name.c_str());
  std::string text;
  decoded.toUTF8String(text);
  return text;
}

}  // namespace zelvik::platform
