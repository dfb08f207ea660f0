/*
 * Validates UTF-8 and trims Unicode white space without changing or copying the text. Both public
 * functions walk the string through decode_at, which gives one character and its length or nothing
 * for malformed bytes. Validation fails on such bytes, while trimming merely stops there.
 */
#include "updater/text_utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace qovupd {
namespace {

struct Decoded {
  char32_t cp;
  std::size_t len;
};

// Strict decoder: rejects overlongs, surrogates and values above U+10FFFF.
std::optional<Decoded> decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  // Smallest value that needs this length; C0 80 decodes to 0, below 0x80, and is rejected as
  // overlong.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the string is refused before its missing bytes are read.
  if (i + len > s.size()) return std::nullopt;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto d = decode_at(s, i);
    if (!d) return false;
    i += d->len;
  }
  return true;
}

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    auto d = decode_at(s, begin);
    if (!d || !is_white_space(d->cp)) break;
    begin += d->len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the lead byte of the last character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    // The decoded character must end exactly at end. For a trailing E2 80 83 (U+2003), start moves
    // back two bytes to E2, the length is 3, and the space is removed.
    auto d = decode_at(s, start);
    if (!d || start + d->len != end || !is_white_space(d->cp)) break;
    end = start;
  }
  // The result points into the caller's string and is valid only as long as that is.
  return s.substr(begin, end - begin);
}

}  // namespace qovupd
