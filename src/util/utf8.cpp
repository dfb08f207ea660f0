/*
 * Decodes, checks and writes UTF-8, and converts between it and UTF-16 or UTF-32. utf8_decode_next
 * holds the rules for what is well formed; checking, counting and prefix measuring call it in a
 * loop, while utf8_append is the writing side. Malformed input throws no error: decoding moves on
 * by one byte and reports no character.
 */
#include "util/utf8.hpp"

namespace qov {

// Returns nullopt both at the end, where pos stays put, and for a bad byte, where pos moves by
// one. Callers tell them apart by testing pos against the size first; that step also guarantees
// their loops end.
std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len;
  char32_t cp;
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 only values past 0x10FFFF,
  // so they are refused as first bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return std::nullopt;
  }
  if (pos + len > text.size()) {
    ++pos;
    return std::nullopt;
  }
  for (std::size_t i = 1; i < len; ++i) {
    unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return std::nullopt;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  // Catches what the first byte cannot show: overlong forms such as E0 80 80, surrogates, and F4
  // sequences beyond the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return std::nullopt;
  }
  pos += len;
  return cp;
}

bool utf8_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!utf8_decode_next(text, pos)) return false;
  }
  return true;
}

// A byte that cannot be decoded counts as one character.
std::size_t utf8_count(std::string_view text) {
  std::size_t pos = 0, n = 0;
  while (pos < text.size()) {
    utf8_decode_next(text, pos);
    ++n;
  }
  return n;
}

void utf8_append(std::string& out, char32_t cp) {
  // Replaced before the length is chosen, so surrogates and out-of-range values are never written
  // as such.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementChar;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string utf8_encode(char32_t cp) {
  std::string s;
  utf8_append(s, cp);
  return s;
}

std::string utf8_lossy(std::string_view text) {
  if (utf8_valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  utf8_for_each(text, [&](char32_t cp, std::size_t off, std::size_t len) {
    // A one-byte span marks an undecodable byte. A genuine U+FFFD in the text is three bytes long
    // and is copied like any other character.
    if (cp == kReplacementChar && len == 1)
      utf8_append(out, kReplacementChar);
    else
      out.append(text.substr(off, len));
  });
  return out;
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  utf8_for_each(text, [&](char32_t cp, std::size_t, std::size_t) { out.push_back(cp); });
  return out;
}

std::u16string utf8_to_u16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  utf8_for_each(text, [&](char32_t cp, std::size_t, std::size_t) {
    if (cp >= 0x10000) {
      // Splits the value into a surrogate pair: 0x1F600 becomes 0xF600, whose upper bits give
      // 0xD83D and lower ten bits 0xDE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  });
  return out;
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t cp : text) utf8_append(out, cp);
  return out;
}

std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  // Stops at the end when the text has fewer than n characters; the result does not cut a valid
  // sequence in two.
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) utf8_decode_next(text, pos);
  return pos;
}

}  // namespace qov
