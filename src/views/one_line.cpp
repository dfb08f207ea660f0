/*
 * Flattens text for one-line display in a single pass over its UTF-8 bytes, copying what is not a
 * control or separator sequence unchanged.
 */
#include "views/one_line.hpp"

#include "util/text_time.hpp"

namespace qov::views {

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Zero stands for a missing next byte, so a sequence cut off at the end matches no pair.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {  // U+0080-U+009F
      out += ' ';
      i += 1;
    } else if (c == 0xE2 && next == 0x80 && i + 2 < text.size() &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {  // U+2028, U+2029
      out += ' ';
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string one_line(std::string_view text, std::size_t limit) {
  // Flattening runs first, so the limit applies to the text as drawn.
  return truncate_with_ellipsis(one_line(text), limit);
}

}  // namespace qov::views
