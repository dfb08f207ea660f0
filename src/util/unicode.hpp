#pragma once
// Unicode character classes and case mapping (ICU underneath).
#include <string>
#include <string_view>

namespace qov {

bool is_white_space(char32_t cp);  // the Unicode White_Space property
bool is_alphabetic(char32_t cp);   // the Unicode Alphabetic property
bool is_numeric(char32_t cp);      // general categories Nd, Nl, No
inline bool is_alphanumeric(char32_t cp) {
  return is_alphabetic(cp) || is_numeric(cp);
}

// Full (possibly multi-character) upper-case mapping, locale independent: 'ß' gives "SS".
std::string to_upper_full(char32_t cp);
std::string to_lower_full(std::string_view text);

// Trims Unicode White_Space at both ends (or one end).
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);

// True when the text is empty or only White_Space.
bool is_blank(std::string_view text);

}  // namespace qov
