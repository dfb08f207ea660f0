/*
 * Answers character questions from ICU's property tables and does case mapping and trimming on
 * UTF-8 text. Case mapping goes through UTF-16, the form ICU's string functions work on, and back.
 * The trim functions return views into the caller's text, which must outlive them.
 */
#include "util/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "util/utf8.hpp"

namespace qov {

bool is_white_space(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_alphabetic(char32_t cp) {
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t cp) {
  auto t = u_charType(static_cast<UChar32>(cp));
  return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

namespace {

std::string from_u16(const char16_t* s, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    // Advances i itself, by two units for a surrogate pair, hence the loop without an increment.
    U16_NEXT(s, i, n, cp);
    utf8_append(out, static_cast<char32_t>(cp));
  }
  return out;
}

template <typename Fn>
std::string map_case(std::string_view text, Fn fn) {
  std::u16string src = utf8_to_u16(text);
  // Room for mappings that lengthen the text, such as 'ß' to "SS".
  std::vector<char16_t> dst(src.size() * 3 + 8);
  UErrorCode err = U_ZERO_ERROR;
  // The empty locale name selects ICU's root rules, so the result does not depend on the system's
  // language.
  int32_t n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
                 reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    // On overflow ICU returns the length needed, so the second attempt fits; the extra unit is for
    // the terminating zero.
    dst.resize(static_cast<std::size_t>(n) + 1);
    err = U_ZERO_ERROR;
    n = fn(reinterpret_cast<UChar*>(dst.data()), static_cast<int32_t>(dst.size()),
           reinterpret_cast<const UChar*>(src.data()), static_cast<int32_t>(src.size()), "", &err);
  }
  // On failure the text comes back unmapped.
  if (U_FAILURE(err)) return std::string(text);
  return from_u16(dst.data(), n);
}

}  // namespace

std::string to_upper_full(char32_t cp) {
  return map_case(utf8_encode(cp), u_strToUpper);
}

std::string to_lower_full(std::string_view text) {
  return map_case(text, u_strToLower);
}

std::string_view trim_white_space_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    auto cp = utf8_decode_next(text, next);
    if (!cp || !is_white_space(*cp)) break;
    // Moves only past confirmed white space; bytes that do not decode count as text and stop the
    // trim.
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  std::size_t end = 0, pos = 0;
  while (pos < text.size()) {
    auto cp = utf8_decode_next(text, pos);
    // Scans forwards, remembering the end of the last character that is not white space: "a b  "
    // ends at 3, and all-blank text at 0.
    if (!cp || !is_white_space(*cp)) end = pos;
  }
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

// Stops at the first character that is not white space: a long text costs nothing more than a short one.
bool is_blank(std::string_view text) {
  return trim_white_space_start(text).empty();
}

}  // namespace qov
