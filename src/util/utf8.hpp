#pragma once
// UTF-8 helpers. Invalid input never crashes: each invalid byte decodes as one U+FFFD.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qov {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at `pos` and advances `pos`; an invalid or truncated sequence yields
// nullopt and advances by one byte. At the end of `text` yields nullopt without advancing.
std::optional<char32_t> utf8_decode_next(std::string_view text, std::size_t& pos);

bool utf8_valid(std::string_view text);

// Code points; each invalid byte counts as one.
std::size_t utf8_count(std::string_view text);

// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view text);

void utf8_append(std::string& out, char32_t cp);
std::string utf8_encode(char32_t cp);

// Lossy conversions between UTF-8 and code point strings.
std::u32string utf8_to_u32(std::string_view text);
std::string u32_to_utf8(std::u32string_view text);
// UTF-16, with surrogate pairs above U+FFFF; invalid bytes become U+FFFD.
std::u16string utf8_to_u16(std::string_view text);

// Byte length of the first `n` code points (the whole text when it has fewer).
std::size_t utf8_prefix_bytes(std::string_view text, std::size_t n);

// Calls fn(code_point, byte_offset, byte_length) for each code point; invalid bytes arrive as
// U+FFFD with length 1.
template <typename Fn>
void utf8_for_each(std::string_view text, Fn&& fn) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = pos;
    auto cp = utf8_decode_next(text, pos);
    fn(cp.value_or(kReplacementChar), start, pos - start);
  }
}

}  // namespace qov
