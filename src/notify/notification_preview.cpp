/*
 * Replaces breaks one for one before trimming and cutting, so "\r\n" inside the text leaves two
 * spaces, not one.
 */
#include "notify/notification_state.hpp"
#include "util/text_time.hpp"
#include "util/unicode.hpp"

namespace qov {

std::string notification_preview(std::string_view text, std::size_t max_chars) {
  std::string line(text);
  for (char& c : line) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
  }
  return truncate_with_ellipsis(trim_white_space(line), max_chars);
}

}  // namespace qov
