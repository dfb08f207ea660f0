#pragma once
// The installed fonts that can stand in for a character the window's own font lacks, in the order the
// system prefers them for sans-serif text.
#include <optional>
#include <string>

namespace qov::ui {

struct FontFile {
  std::string path;
  int index = 0;       // the face within the file
  bool color = false;  // a colour font (emoji)
};

// The first installed font that has `c`; with `color_first`, a colour font that has it wins. The list is
// read from the system the first time it is asked for.
std::optional<FontFile> fallback_font_for(char32_t c, bool color_first);

}  // namespace qov::ui
