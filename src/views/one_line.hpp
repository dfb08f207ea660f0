#pragma once
// Titles, names and previews drawn on one line: a line feed in a chat title must not start a second
// line that reads like a message.
#include <cstddef>
#include <string>
#include <string_view>

namespace qov::views {

// Every control character (C0, DEL, C1) and the Unicode line and paragraph separators become a space.
std::string one_line(std::string_view text);
// The same, cut to `limit` characters with "…".
std::string one_line(std::string_view text, std::size_t limit);

}  // namespace qov::views
