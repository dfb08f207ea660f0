#pragma once
// The long texts of the editor benchmarks: 3 MB of words of 2 to 9 letters, as one paragraph or in lines.
#include <cstddef>
#include <string>

namespace qov::bench {

inline constexpr std::size_t kLongTextBytes = 3 * 1024 * 1024;

// With `line` > 0 a line feed ends every line of about that many characters.
inline std::string long_text(std::size_t line) {
  std::string out;
  out.reserve(kLongTextBytes + 16);
  std::size_t in_line = 0;
  unsigned seed = 7;
  while (out.size() < kLongTextBytes) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t word = 2 + (seed >> 16) % 8;
    if (line > 0 && in_line + word + 1 > line) {
      out.push_back('\n');
      in_line = 0;
    } else if (!out.empty() && out.back() != '\n') {
      out.push_back(' ');
      ++in_line;
    }
    out.append(word, static_cast<char>('a' + (seed >> 8) % 26));
    in_line += word;
  }
  return out;
}

}  // namespace qov::bench
